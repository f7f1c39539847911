#pragma once
// The line the tests run the instrument on. By default the simulator answers
// at pseudo-terminal speed and the library is told 115200 baud; with
// HUMITRO_SIM_BAUD set (CTest's "@<baud>" entries) the simulator paces its
// answers like a real line at that rate, 8N1, 5 ms after each request, and
// every device and program folder a test makes is set to the same rate, so
// that the library's idea of the line matches the instrument's.
//
// Header-only and without Qt, like SimProcess.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// The baud rate of HUMITRO_SIM_BAUD, else 115200.
inline int SimBaud()
{
    const char *v = std::getenv("HUMITRO_SIM_BAUD");
    const long b = v ? std::strtol(v, nullptr, 10) : 0;
    return b > 0 ? int(b) : 115200;
}

// True when the simulator paces its answers (HUMITRO_SIM_BAUD set).
inline bool SimPaced()
{
    const char *v = std::getenv("HUMITRO_SIM_BAUD");
    return v && std::strtol(v, nullptr, 10) > 0;
}

// What the paced simulator waits after a request before it answers.
inline int SimAnswerDelayMs() { return SimPaced() ? 5 : 0; }

// The simulator's options that pace it as HUMITRO_SIM_BAUD says; none when
// unset or when the test chose a rate itself.
inline std::vector<std::string> SimPacingArgs(const std::vector<std::string> &given)
{
    if (!SimPaced() || std::find(given.begin(), given.end(), "--baud") != given.end())
        return {};
    return {"--baud", std::to_string(SimBaud()), "--answer-delay", std::to_string(SimAnswerDelayMs())};
}

// Time on the wire of n characters at baud, 8N1 (10 bits each), in ms,
// rounded up.
inline int WireMs(int chars, int baud = SimBaud()) { return (chars * 10 * 1000 + baud - 1) / baud; }

// One transaction of the library at the test's rate: the longest ordinary
// request and answer (8 and 13 bytes), the 3.5-character silence after each,
// and the answer delay. A bound that assumed a fast line grows by this per
// transaction it covers.
inline int TransactionMs() { return WireMs(8 + 13 + 7) + SimAnswerDelayMs(); }
