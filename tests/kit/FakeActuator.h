#pragma once
// Test side of the fake instrument library: scripts the copy that the
// program loaded from <dir>/core/libActuator.so and reads its call log.
#include <QString>
#include <dlfcn.h>

class FakeActuator {
public:
    // path: the library file as the program loads it.
    explicit FakeActuator(const QString &path)
        : path_(path)
    {}

    bool attach()
    {
        // The program's own handle: same path, no second load.
        handle_ = dlopen(path_.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!handle_)
            return false;
        dlclose(handle_); // drop the reference NOLOAD took; the program holds its own
        set_ = reinterpret_cast<void (*)(const char *, int)>(dlsym(handle_, "FakeSet"));
        calls_ = reinterpret_cast<int (*)(char *, int)>(dlsym(handle_, "FakeCalls"));
        reset_ = reinterpret_cast<void (*)()>(dlsym(handle_, "FakeReset"));
        return set_ && calls_ && reset_;
    }
    void set(const char *name, int value) { set_(name, value); }
    void reset() { reset_(); }
    QString calls() const
    {
        char buf[8192];
        calls_(buf, sizeof buf);
        return QString::fromUtf8(buf);
    }

private:
    QString path_;
    void *handle_ = nullptr;
    void (*set_)(const char *, int) = nullptr;
    int (*calls_)(char *, int) = nullptr;
    void (*reset_)() = nullptr;
};
