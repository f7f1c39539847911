#pragma once
// libmosquitto, loaded with dlopen when the broker link first connects: a
// panel that publishes nothing never loads it, nor the TLS libraries it
// brings, and starts faster. The pointers carry the library's own
// declarations, so every call is type-checked as a direct one would be.
#include <QString>

#include <mosquitto.h>

#define HUMITRO_MOSQUITTO_FUNCTIONS(X)                                                                                 \
    X(lib_init)                                                                                                        \
    X(lib_version)                                                                                                     \
    X(new)                                                                                                             \
    X(destroy)                                                                                                         \
    X(int_option)                                                                                                      \
    X(connect_callback_set)                                                                                            \
    X(disconnect_callback_set)                                                                                         \
    X(publish_callback_set)                                                                                            \
    X(max_inflight_messages_set)                                                                                       \
    X(username_pw_set)                                                                                                 \
    X(will_set)                                                                                                        \
    X(tls_set)                                                                                                         \
    X(connect_async)                                                                                                   \
    X(loop)                                                                                                            \
    X(publish)                                                                                                         \
    X(disconnect)

struct MosquittoApi {
#define HUMITRO_MOSQUITTO_POINTER(name) decltype(&::mosquitto_##name) mosquitto_##name = nullptr;
    HUMITRO_MOSQUITTO_FUNCTIONS(HUMITRO_MOSQUITTO_POINTER)
#undef HUMITRO_MOSQUITTO_POINTER
};

// The library, loaded and initialised once (from any thread); null when it
// cannot be loaded, and then *error (when given) says why.
const MosquittoApi *LoadMosquitto(QString *error = nullptr);
