#pragma once
// The simulator's process mode: a dryer outlet whose moisture drifts, read
// through the calibration a first start of the program stores, and the lab's
// answer for each measurement as a line of a file (see --help).
#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <random>
#include <string>

// A grain category's calibration as the program stores it: moisture = c1 +
// c2 x + c3 x^2 + c4 x^3 + c5 x^4 + intercept of the raw reading x.
struct FirstRunCurve {
    int code;
    std::array<double, 5> coef;
    double intercept;
};

// The categories a first start of the program writes into its catalogue, with
// the same numbers: the meter then reads what the program would compute with
// no calibration made yet. A test holds these against the program's own.
inline constexpr std::array<FirstRunCurve, 4> kFirstRunCurves{{
    {1, {0, 0.01, 0, 0, 0}, 0},
    {2, {0, 0.01, 0, 0, 0}, 0},
    {3, {0, 0.01, 0, 0, 0}, 0},
    {4, {0, 0.01, 0, 0, 0}, 0},
}};

// The curve of code; a code without a first-run category reads through that
// of code 4.
const FirstRunCurve &FirstRunCurveOf(int code);

double CurveMoisture(const FirstRunCurve &curve, double x);

// The raw reading x (not rounded) whose moisture on curve is m, sought on the
// curve's rising range from 0 (at most 65535); a moisture beyond either end of
// that range gives the end.
double RawForMoisture(const FirstRunCurve &curve, double m);

// The true outlet moisture of each grain code: a mean-reverting walk whose
// pace wanders (a dryer's outlet drifts in slow swings), around a level of the
// grain's own and kept within 12..16 %.
class DryerOutlet final {
public:
    void Seed(uint32_t seed);
    // One step of code's outlet, to the hundredth; its first call starts near
    // the grain's level.
    double Next(int code);
    static double Level(int code);

private:
    struct State {
        double moisture = 0;
        double pace = 0; // % a step
    };
    std::map<int, State> grains_;
    std::mt19937 random_;
};

// "yyyy-MM-dd HH:mm:ss,<code>,<lab>" in local time, lab with two decimals.
std::string LabLine(std::time_t when, int code, double lab);

// Appends text to path in one write: the file is created (0644) when missing,
// never opened through a symbolic link, and must be a regular file (a pipe or
// device there would block or swallow the lines). Empty on success, else why.
std::string AppendToFile(const std::string &path, const std::string &text);
