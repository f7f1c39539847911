#pragma once
// Which manual operation may start while others run, and how a refusal is
// reported. The one place that knows the exclusions: the three measuring kinds
// exclude one another, a grain change waits for its own page's measurement
// and for a pending grain change; on the maintenance page a reset and an
// actuator command exclude each other; a system reset waits for its own.
#include <QString>
#include <array>
#include <optional>

// The kinds of background operation, one busy mark each.
enum class OpKind { ManTest, Verify, Intercept, Grain, Reset, Actuator, SystemReset };
inline constexpr int kOpKinds = 7;

// What the operator asked for (a grain change is refused per page).
enum class OpRequest {
    ManTest,
    Verify,
    Intercept,
    GrainFromTest,
    GrainFromStandard,
    GrainFromIntercept,
    Reset,
    Actuator,
    SystemReset
};

// The status lines of the manual pages: lblManTest, lblVerify, lblInter, lblMaintain.
enum class StatusLine { ManTest, Verify, Inter, Maintain };

struct Refusal {
    // Where it goes: a page's status line, or a warning box ("警告对话框")
    // when none.
    std::optional<StatusLine> line;
    QString text;
    bool operator==(const Refusal &) const = default;
};

// Busy marks as the table sees them: true while a worker of that kind exists.
using BusySet = std::array<bool, kOpKinds>;

// The refusal for request while the kinds in busy run, or none when it may start.
std::optional<Refusal> CheckBusy(OpRequest request, const BusySet &busy);
