// Every request against every running kind: the refusals of the table, and
// none for every other combination.
#include "BusyTable.h"

#include <gtest/gtest.h>

namespace {

using K = OpKind;
using R = OpRequest;
using L = StatusLine;

// One row of the table: with `running` as the sole operation in progress, `request` must be
// answered with exactly `refusal`, both its status line and its text.
struct Case {
    R request;
    K running;
    Refusal refusal;
};

// A refusal without a status line: the first member is nullopt, while the Verify, Inter and
// Maintain refusals below name the line that takes their text.
Refusal Box(const char *text) { return {std::nullopt, QString::fromUtf8(text)}; }

const char kGrain[] = "提示：当前粮种下发指令尚未结束，请稍后再试！";

TEST(BusyTable, EveryRequestAgainstEveryRunningKind)
{
    const Refusal verifyOwn{L::Verify, QStringLiteral("当前校准过程尚未结束，请稍后再试！")};
    const Refusal verifyTest{L::Verify, QStringLiteral("手动检测过程尚未结束，请稍后再试！")};
    const Refusal interOwn{L::Inter, QStringLiteral("调整截距过程尚未结束，请稍后再试！")};
    const Refusal resetPending{L::Maintain, QStringLiteral("仪器复位尚未结束，请稍后再试！")};
    const Refusal actuatorPending{L::Maintain, QStringLiteral("水分仪操作尚未结束，请稍后再试！")};
    // A pair that is not listed is expected to be allowed: ManTest while Grain runs has no row, so
    // CheckBusy must give nullopt for it. A new refusal therefore needs a row here.
    const Case refused[] = {
        {R::ManTest, K::ManTest, Box("提示：当前检测过程尚未结束，请稍后再试！")},
        {R::ManTest, K::Verify, Box("提示：手动校准过程尚未结束，请稍后再试！")},
        {R::ManTest, K::Intercept, Box("提示：调整截距过程尚未结束，请稍后再试！")},
        {R::Verify, K::ManTest, verifyTest},
        {R::Verify, K::Verify, verifyOwn},
        {R::Verify, K::Intercept, interOwn},
        {R::Intercept, K::ManTest, verifyTest}, // into the calibration page's line
        {R::Intercept, K::Verify, verifyOwn},
        {R::Intercept, K::Intercept, interOwn},
        {R::GrainFromTest, K::ManTest, Box("提示：当前正在进行含水率检测，请稍后再试！")},
        {R::GrainFromTest, K::Grain, Box(kGrain)},
        {R::GrainFromStandard, K::Verify, Box("提示：当前正在进行校准检测，请稍后再试！")},
        {R::GrainFromStandard, K::Grain, Box(kGrain)},
        {R::GrainFromIntercept, K::Intercept, Box("提示：当前正在调整截距，请稍后再试！")},
        {R::GrainFromIntercept, K::Grain, Box(kGrain)},
        {R::Reset, K::Reset, resetPending},
        {R::Reset, K::Actuator, actuatorPending},
        {R::Actuator, K::Actuator, actuatorPending},
        {R::Actuator, K::Reset, resetPending},
        {R::SystemReset, K::SystemReset, Box("提示：系统复位尚未结束，请稍后再试！")},
    };
    // Written out by hand, so a new request stays untested until it is added here; running kinds
    // are covered through kOpKinds instead.
    const R requests[] = {
        R::ManTest, R::Verify,   R::Intercept,  R::GrainFromTest, R::GrainFromStandard, R::GrainFromIntercept,
        R::Reset,   R::Actuator, R::SystemReset};
    for (R request : requests) {
        EXPECT_EQ(CheckBusy(request, BusySet{}), std::nullopt) << int(request);
        for (int k = 0; k < kOpKinds; ++k) {
            // Starts empty for each pair and stays so unless a row matches, which is how the
            // allowed combinations get checked too.
            std::optional<Refusal> expected;
            for (const Case &c : refused)
                if (c.request == request && int(c.running) == k)
                    expected = c.refusal;
            // A fresh set each time, so that exactly one kind is flagged and the answer can be put
            // down to it.
            BusySet busy{};
            busy[k] = true;
            EXPECT_EQ(CheckBusy(request, busy), expected) << int(request) << " while " << k;
        }
    }
}

TEST(BusyTable, OwnPagesMeasurementNamesItselfBeforeAPendingGrainChange)
{
    BusySet busy{};
    // The loop above flags one kind at a time and cannot show which refusal wins. Either flag
    // alone refuses GrainFromTest, with different texts, so this pins the order of the checks.
    busy[int(K::ManTest)] = busy[int(K::Grain)] = true;
    EXPECT_EQ(CheckBusy(R::GrainFromTest, busy), Box("提示：当前正在进行含水率检测，请稍后再试！"));
}

} // namespace
