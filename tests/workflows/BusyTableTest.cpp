// Every request against every running kind: the refusal (text and where it
// goes) or none.
#include "BusyTable.h"

#include <gtest/gtest.h>

namespace {

using K = OpKind;
using R = OpRequest;
using T = RefusalTarget;

struct Case {
    R request;
    K running;
    std::optional<Refusal> refusal;
};

Refusal Box(const char *text) { return {T::WarningBox, QString::fromUtf8(text)}; }

const char kGrain[] = "提示：当前粮种下发指令尚未结束，请稍后再试！";

TEST(BusyTable, EveryRequestAgainstEveryRunningKind)
{
    const Refusal verifyOwn{T::VerifyLine, QStringLiteral("当前校准过程尚未结束，请稍后再试！")};
    const Refusal verifyTest{T::VerifyLine, QStringLiteral("手动检测过程尚未结束，请稍后再试！")};
    const Refusal interOwn{T::InterLine, QStringLiteral("调整截距过程尚未结束，请稍后再试！")};
    const std::optional<Refusal> none;
    const Case cases[] = {
        {R::ManTest, K::ManTest, Box("提示：当前检测过程尚未结束，请稍后再试！")},
        {R::ManTest, K::Verify, Box("提示：手动校准过程尚未结束，请稍后再试！")},
        {R::ManTest, K::Intercept, Box("提示：调整截距过程尚未结束，请稍后再试！")},
        {R::ManTest, K::Grain, none},
        {R::ManTest, K::Reset, none},
        {R::Verify, K::ManTest, verifyTest},
        {R::Verify, K::Verify, verifyOwn},
        {R::Verify, K::Intercept, interOwn},
        {R::Verify, K::Grain, none},
        {R::Verify, K::Reset, none},
        {R::Intercept, K::ManTest, verifyTest}, // into the calibration page's line
        {R::Intercept, K::Verify, verifyOwn},
        {R::Intercept, K::Intercept, interOwn},
        {R::Intercept, K::Grain, none},
        {R::Intercept, K::Reset, none},
        {R::GrainFromTest, K::ManTest, Box("提示：当前正在进行含水率检测，请稍后再试！")},
        {R::GrainFromTest, K::Verify, none},
        {R::GrainFromTest, K::Intercept, none},
        {R::GrainFromTest, K::Grain, Box(kGrain)},
        {R::GrainFromTest, K::Reset, none},
        {R::GrainFromStandard, K::ManTest, none},
        {R::GrainFromStandard, K::Verify, Box("提示：当前正在进行校准检测，请稍后再试！")},
        {R::GrainFromStandard, K::Intercept, none},
        {R::GrainFromStandard, K::Grain, Box(kGrain)},
        {R::GrainFromStandard, K::Reset, none},
        {R::GrainFromIntercept, K::ManTest, none},
        {R::GrainFromIntercept, K::Verify, none},
        {R::GrainFromIntercept, K::Intercept, Box("提示：当前正在调整截距，请稍后再试！")},
        {R::GrainFromIntercept, K::Grain, Box(kGrain)},
        {R::GrainFromIntercept, K::Reset, none},
        {R::Reset, K::ManTest, none},
        {R::Reset, K::Verify, none},
        {R::Reset, K::Intercept, none},
        {R::Reset, K::Grain, none},
        {R::Reset, K::Reset, Refusal{T::MaintainLine, QStringLiteral("仪器复位尚未结束，请稍后再试！")}},
    };
    for (const Case &c : cases) {
        BusySet busy{};
        busy[int(c.running)] = true;
        EXPECT_EQ(CheckBusy(c.request, busy), c.refusal) << int(c.request) << " while " << int(c.running);
    }
    for (R r : {R::ManTest, R::Verify, R::Intercept, R::GrainFromTest, R::GrainFromStandard, R::GrainFromIntercept,
                R::Reset})
        EXPECT_EQ(CheckBusy(r, BusySet{}), std::nullopt) << int(r);
}

TEST(BusyTable, OwnPagesMeasurementNamesItselfBeforeAPendingGrainChange)
{
    BusySet busy{};
    busy[int(K::ManTest)] = busy[int(K::Grain)] = true;
    EXPECT_EQ(CheckBusy(R::GrainFromTest, busy), Box("提示：当前正在进行含水率检测，请稍后再试！"));
}

} // namespace
