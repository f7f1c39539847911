#pragma once
// Which sampling-system hosts may command the instrument through the
// library's server: a list of IPv4 addresses (empty: any host, reads are open
// to every host either way), checked as the operator types it and handed to
// the library at start-up and on every save.
#include <QString>

class ActuatorLib;

struct CommandHostsText {
    bool ok = false;
    QString normalized; // "a, b, c"; empty for an empty list
    QString bad;        // the first part that is no IPv4 address
};

// Addresses in dotted form (four numbers 0..255, no leading zeros),
// separated by commas (also "，") or white space.
CommandHostsText ParseCommandHosts(const QString &text);

// Gives hosts to the library; each refused address is logged once
// ("连接：..."). A text that is no list, or a library without the allow-list,
// is logged and leaves writes open as before. False in those cases.
bool ApplyCommandHosts(ActuatorLib &lib, const QString &hosts);
