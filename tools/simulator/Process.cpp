#include "Process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

constexpr double kLowest = 12, kHighest = 16; // % : where a dryer's outlet plausibly stays
constexpr double kDamping = 0.8;              // of the pace from one step to the next
constexpr double kPaceNoise = 0.035;          // % a step
constexpr double kPull = 0.1;                 // toward the level, a step
constexpr double kStartSpread = 0.3;          // % around the level at the first step

double Slope(const FirstRunCurve &k, double x)
{
    return k.coef[1] + 2 * k.coef[2] * x + 3 * k.coef[3] * x * x + 4 * k.coef[4] * x * x * x;
}

} // namespace

const FirstRunCurve &FirstRunCurveOf(int code)
{
    for (const FirstRunCurve &k : kFirstRunCurves)
        if (k.code == code)
            return k;
    return kFirstRunCurves.back();
}

double CurveMoisture(const FirstRunCurve &k, double x)
{
    return k.coef[0] + k.coef[1] * x + k.coef[2] * x * x + k.coef[3] * x * x * x + k.coef[4] * x * x * x * x +
           k.intercept;
}

double RawForMoisture(const FirstRunCurve &k, double m)
{
    // The rising range: up to the first whole count where the curve stops rising.
    double top = 65535;
    for (int x = 0; x <= 65535; ++x)
        if (!(Slope(k, x) > 0)) {
            top = x;
            break;
        }
    double lo = 0, hi = top;
    if (m <= CurveMoisture(k, lo))
        return lo;
    if (m >= CurveMoisture(k, hi))
        return hi;
    for (int i = 0; i < 100 && hi - lo > 1e-9; ++i) {
        const double mid = (lo + hi) / 2;
        (CurveMoisture(k, mid) < m ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

void DryerOutlet::Seed(uint32_t seed)
{
    std::seed_seq seq{seed, 1u}; // a stream apart from the readings' noise
    random_.seed(seq);
    grains_.clear();
}

double DryerOutlet::Level(int code)
{
    switch (code) {
    case 1:
        return 14.0; // 稻谷
    case 2:
        return 14.8; // 玉米
    case 3:
        return 13.0; // 大豆
    case 4:
        return 13.5; // 小麦
    default:
        return 14.0;
    }
}

double DryerOutlet::Next(int code)
{
    std::normal_distribution<double> normal(0, 1);
    const double level = Level(code);
    auto it = grains_.find(code);
    if (it == grains_.end()) {
        it = grains_.emplace(code, State{level + kStartSpread * normal(random_), 0}).first;
    } else {
        State &g = it->second;
        g.pace = kDamping * g.pace + kPaceNoise * normal(random_);
        g.moisture += g.pace + kPull * (level - g.moisture);
    }
    State &g = it->second;
    // At an edge the swing turns back.
    if (g.moisture < kLowest || g.moisture > kHighest) {
        g.moisture = std::clamp(g.moisture, kLowest, kHighest);
        g.pace = -g.pace;
    }
    return std::round(g.moisture * 100) / 100;
}

std::string LabLine(std::time_t when, int code, double lab)
{
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char line[96];
    std::snprintf(line, sizeof line, "%s,%d,%.2f\n", stamp, code, lab);
    return line;
}

std::string AppendToFile(const std::string &path, const std::string &text)
{
    // Non-blocking open: a FIFO put there must not hang the instrument.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    for (size_t done = 0; why.empty() && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            why = std::strerror(errno);
        else if (n > 0)
            done += size_t(n);
    }
    ::close(fd);
    return why;
}
