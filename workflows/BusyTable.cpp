#include "BusyTable.h"

namespace {

struct Rule {
    OpKind running;
    std::optional<StatusLine> line;
    const char16_t *text;
};

struct Row {
    OpRequest request;
    std::array<Rule, 3> rules; // checked in order; the first running kind refuses
    int count;
};

// No status line: a warning box.
constexpr std::optional<StatusLine> kBox = std::nullopt;

constexpr char16_t kGrainPending[] = u"提示：当前粮种下发指令尚未结束，请稍后再试！";
constexpr char16_t kResetPending[] = u"仪器复位尚未结束，请稍后再试！";
constexpr char16_t kActuatorPending[] = u"水分仪操作尚未结束，请稍后再试！";

// A calibration and an intercept measurement are refused alike: the texts
// name the kind that runs, in the status line of that kind's page.
constexpr std::array<Rule, 3> kMeasureOnPages = {{
    {OpKind::Verify, StatusLine::Verify, u"当前校准过程尚未结束，请稍后再试！"},
    {OpKind::ManTest, StatusLine::Verify, u"手动检测过程尚未结束，请稍后再试！"},
    {OpKind::Intercept, StatusLine::Inter, u"调整截距过程尚未结束，请稍后再试！"},
}};

const Row kRows[] = {
    {OpRequest::ManTest,
     {{{OpKind::ManTest, kBox, u"提示：当前检测过程尚未结束，请稍后再试！"},
       {OpKind::Verify, kBox, u"提示：手动校准过程尚未结束，请稍后再试！"},
       {OpKind::Intercept, kBox, u"提示：调整截距过程尚未结束，请稍后再试！"}}},
     3},
    {OpRequest::Verify, kMeasureOnPages, 3},
    {OpRequest::Intercept, kMeasureOnPages, 3},
    {OpRequest::GrainFromTest,
     {{{OpKind::ManTest, kBox, u"提示：当前正在进行含水率检测，请稍后再试！"}, {OpKind::Grain, kBox, kGrainPending}}},
     2},
    {OpRequest::GrainFromStandard,
     {{{OpKind::Verify, kBox, u"提示：当前正在进行校准检测，请稍后再试！"}, {OpKind::Grain, kBox, kGrainPending}}},
     2},
    {OpRequest::GrainFromIntercept,
     {{{OpKind::Intercept, kBox, u"提示：当前正在调整截距，请稍后再试！"}, {OpKind::Grain, kBox, kGrainPending}}},
     2},
    // The maintenance page runs one instrument operation at a time (its keys
    // are disabled meanwhile); a press that still gets through is refused.
    {OpRequest::Reset,
     {{{OpKind::Reset, StatusLine::Maintain, kResetPending},
       {OpKind::Actuator, StatusLine::Maintain, kActuatorPending}}},
     2},
    {OpRequest::Actuator,
     {{{OpKind::Actuator, StatusLine::Maintain, kActuatorPending},
       {OpKind::Reset, StatusLine::Maintain, kResetPending}}},
     2},
    {OpRequest::SystemReset, {{{OpKind::SystemReset, kBox, u"提示：系统复位尚未结束，请稍后再试！"}}}, 1},
};

} // namespace

std::optional<Refusal> CheckBusy(OpRequest request, const BusySet &busy)
{
    for (const Row &row : kRows) {
        if (row.request != request)
            continue;
        for (int i = 0; i < row.count; ++i) {
            const Rule &r = row.rules[i];
            if (busy[static_cast<int>(r.running)])
                return Refusal{r.line, QString::fromUtf16(r.text)};
        }
    }
    return std::nullopt;
}
