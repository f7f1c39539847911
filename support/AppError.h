#pragma once
// The one error type that store, file and utility operations raise. It carries
// the message that the program's general error handling shows in an error box.
#include <QString>
#include <exception>
#include <functional>
#include <string>

class AppError : public std::exception {
public:
    explicit AppError(QString message)
        : message_(std::move(message)),
          utf8_(message_.toStdString())
    {}
    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// The text of any error: an AppError's message (its what() is that message in
// UTF-8), or another exception's what().
inline QString ErrorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Runs step; the text of the error it raised, or empty when it raised none.
inline QString ErrorOf(const std::function<void()> &step)
{
    try {
        step();
        return QString();
    } catch (const std::exception &e) {
        return ErrorText(e);
    }
}
