/*
 * Loads the MQTT client library at run time and hands out a table of its functions, so the program
 * can start without it. The first request does the work; later ones get the same table or the same
 * error.
 */
#include "Mosquitto.h"

#include <dlfcn.h>

#include <mutex>

namespace {
struct Loaded {
    MosquittoApi api;
    QString error; // empty once loaded
};

Loaded Load()
{
    Loaded l;
    // The soname of the package the program depends on.
    void *lib = dlopen("libmosquitto.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        l.error = QString::fromLocal8Bit(dlerror());
        return l;
    }
#define HUMITRO_MOSQUITTO_RESOLVE(name)                                                                                \
    l.api.mosquitto_##name = reinterpret_cast<decltype(l.api.mosquitto_##name)>(dlsym(lib, "mosquitto_" #name));       \
    if (!l.api.mosquitto_##name) {                                                                                     \
        l.error = QStringLiteral("libmosquitto.so.1: no mosquitto_" #name);                                            \
        return l;                                                                                                      \
    }
    // Expands to one lookup per listed function. The first missing name ends the load with an
    // error, before the library is initialised.
    HUMITRO_MOSQUITTO_FUNCTIONS(HUMITRO_MOSQUITTO_RESOLVE)
#undef HUMITRO_MOSQUITTO_RESOLVE
    l.api.mosquitto_lib_init();
    return l; // never unloaded: connections may live until the process ends
}
} // namespace

const MosquittoApi *LoadMosquitto(QString *error)
{
    static std::once_flag once;
    static Loaded *loaded = nullptr;
    // A failure is kept too and not retried. The object is never deleted, so the returned pointer
    // stays valid until the process ends.
    std::call_once(once, [] { loaded = new Loaded(Load()); });
    if (!loaded->error.isEmpty()) {
        if (error)
            *error = loaded->error;
        return nullptr;
    }
    return &loaded->api;
}
