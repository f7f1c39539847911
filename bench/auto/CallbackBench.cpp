// Time the automatic-mode callback spends on the library's thread for one
// measurement event (grain lookup, arithmetic, write-back, hand-over), as the
// median and the 99th percentile of many calls.
#include "ActuatorLib.h"
#include "AutoMode.h"
#include "StoreFiles.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
struct NullView final : AutoModeView {
    void SetAutoInfo(const QString &) override {}
    void SetAutoRet(const QString &) override {}
    void SetAutoRetError(const QString &) override {}
    void SetAutoLinkError(const QString &) override {}
    QString FaultStatusText(int) override { return {}; }
    QString FaultReasonText(int) override { return {}; }
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    InitStorePaths(dir.path() + QLatin1Char('/'));
    EnsureFolders();
    CreateMissingStores();
    ActuatorLib lib;
    NullView view;
    InitAutoMode(&lib, &view);

    constexpr int kCalls = 20000;
    std::vector<double> us;
    us.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        std::array<uint16_t, 10> rec{};
        rec[0] = 3;
        rec[1] = static_cast<uint16_t>(i % 4 + 1);
        rec[3] = static_cast<uint16_t>(1000 + i % 5000);
        const auto t0 = std::chrono::steady_clock::now();
        SlaveEventCallback(rec.data(), 0);
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (i % 256 == 0)
            QCoreApplication::sendPostedEvents(); // the UI thread keeps up, as in the program
    }
    QCoreApplication::sendPostedEvents();
    std::sort(us.begin(), us.end());
    std::printf("callback event 3 (lookup + arithmetic + write-back + hand-over), %d calls:\n", kCalls);
    std::printf("  median %.1f us, p99 %.1f us, max %.1f us\n", us[us.size() / 2], us[us.size() * 99 / 100], us.back());
    ShutdownAutoMode();
    return 0;
}
