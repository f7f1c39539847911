#pragma once
// Which sampling-system hosts may command the instrument through the
// library's server: a list of IPv4 addresses (empty: any host, reads are open
// to every host either way), checked as the operator types it and handed to
// the library at start-up and on every save.
#include <QString>

class ActuatorLib;

// The most addresses the library takes in one list.
inline constexpr int kMaxCommandHosts = 64;

struct CommandHostsText {
    bool ok = false;
    QString normalized;   // "a, b, c"; empty for an empty list
    QString bad;          // the first part that is no IPv4 address
    bool tooMany = false; // more than kMaxCommandHosts different addresses
};

// An IPv4 address in dotted form: four numbers 0..255, no leading zeros,
// nothing around it. Never a name: nothing is looked up.
bool IsDottedIpv4(const QString &text);

// Addresses in dotted form, separated by commas (also "，") or white space;
// at most kMaxCommandHosts different ones.
CommandHostsText ParseCommandHosts(const QString &text);

// Why the text of a failed parse is not taken, for the operator.
QString CommandHostsRefusal(const CommandHostsText &parsed);

// Gives hosts to the library; each refused address is logged once
// ("连接：..."). A list that cannot be applied (no list, too long, refused by
// the library) never leaves writes open: the library is then told to take
// writes from no host at all. Returns what the automatic page says about it:
// empty while the list is in force or none is set.
QString ApplyCommandHosts(ActuatorLib &lib, const QString &hosts);
