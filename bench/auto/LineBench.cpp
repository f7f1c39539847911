// The serial line as the real program uses it in automatic mode, at several
// baud rates: the program folder started as a process against the simulator
// pacing its answers like a real line, measurements ordered by a PLC client
// over Modbus TCP on loopback. Per baud rate it prints what the line saw
// (state requests per second while a command runs, requests per measurement,
// how soon the end of a command was read, the silences between transactions,
// requests sent before the previous answer had arrived), the PLC-visible
// overhead per measurement (the PLC reading the status every millisecond),
// the program's CPU per measurement (a second series, the PLC reading every
// --plc-poll-ms as a plant PLC does, so that the figure is the program's own
// work and not the PLC's reads), and then,
// with nothing ordered, requests per minute and CPU while idle. Prints
// figures only; whether they are good enough is for the reader.
#include "ChildProcess.h"
#include "FreePort.h"
#include "KeyValueStore.h"
#include "PlcClient.h"
#include "ProgramFolder.h"
#include "SimProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Goes to stdout with status 0 for --help, to stderr with status 2 for a bad option. The defaults
// named in it are copies of those in Options, so change both together.
const char kUsage[] = R"(usage: bench_auto_line [options]
  --bauds LIST       baud rates, comma separated  (default 9600,19200,115200)
  --answer-delay MS  the instrument's time before it answers   (default 5)
  --scale X          the simulator's time scale                (default 1)
  --lib PATH         the program's core/libActuator.so  (default: this build's)
  --measurements N   measurements of 1 s per baud rate         (default 20)
  --idle-seconds S   time with nothing ordered per baud rate   (default 30)
  --plc-poll-ms MS   how often the PLC reads the status in the CPU series
                                                               (default 100)
Exit status 1 when a run did not work, 2 on a bad option.
)";

// answerDelay stays text because it is handed on unchanged as an argument of the simulator; the
// numbers are used in arithmetic here.
struct Options {
    std::vector<int> bauds{9600, 19200, 115200};
    std::string answerDelay = "5";
    double scale = 1;
    std::string lib = HUMITRO_CORE_LIB;
    int measurements = 20;
    int idleSeconds = 30;
    int plcPollMs = 100;
};

// One bad item refuses the whole list: "9600,x" gives nothing, not a run at 9600 alone. The rates
// are run in the order given, and a rate named twice is run twice.
std::optional<std::vector<int>> ParseBauds(const std::string &text)
{
    std::vector<int> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        char *end = nullptr;
        const long v = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || v <= 0)
            return std::nullopt;
        out.push_back(static_cast<int>(v));
    }
    // Empty text yields no item at all, so the loop never gets to refuse it.
    if (out.empty())
        return std::nullopt;
    return out;
}

// Options come strictly in pairs of name and value, so a name at the end without a value is
// refused, as is an unknown name. When an option is repeated, the last value holds.
std::optional<Options> ParseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++i];
        char *end = nullptr;
        if (opt == "--bauds") {
            const auto b = ParseBauds(value);
            if (!b)
                return std::nullopt;
            o.bauds = *b;
        } else if (opt == "--answer-delay") {
            std::strtod(value.c_str(), &end);
            // For an empty value strtod leaves end on the terminator, which looks like a number
            // read in full; hence the separate test for empty. The number itself is dropped, since
            // only the text is passed on.
            if (value.empty() || *end != '\0')
                return std::nullopt;
            o.answerDelay = value;
        } else if (opt == "--scale") {
            o.scale = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || o.scale <= 0)
                return std::nullopt;
        } else if (opt == "--lib") {
            // Checked before anything is started, so a wrong path ends in the usage text and not
            // in one failed run per baud rate.
            if (!QFileInfo(QString::fromStdString(value)).isFile())
                return std::nullopt;
            o.lib = value;
        } else if (opt == "--measurements") {
            o.measurements = static_cast<int>(std::strtol(value.c_str(), &end, 10));
            if (value.empty() || *end != '\0' || o.measurements <= 0)
                return std::nullopt;
        } else if (opt == "--plc-poll-ms") {
            o.plcPollMs = static_cast<int>(std::strtol(value.c_str(), &end, 10));
            if (value.empty() || *end != '\0' || o.plcPollMs <= 0)
                return std::nullopt;
        } else if (opt == "--idle-seconds") {
            o.idleSeconds = static_cast<int>(std::strtol(value.c_str(), &end, 10));
            if (value.empty() || *end != '\0' || o.idleSeconds <= 0)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// What the simulator's "stats" line reports.
struct LineStats {
    long requests = 0, busyRequests = 0, busyMs = 0, collisions = 0, minGapUs = -1, shortGaps = 0, ends = 0;
    std::vector<double> endLatencyUs;
};

// Nothing when a key is missing or a value is not a number: a figure the
// simulator did not give must not be printed as 0.
std::optional<LineStats> ParseStats(const std::string &line)
{
    // The line is a row of key=value words. A word without '=' makes the whole line unreadable, so
    // a reply in another form is not taken for figures.
    std::map<std::string, std::string> kv;
    std::stringstream in(line);
    std::string word;
    while (in >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        kv[word.substr(0, eq)] = word.substr(eq + 1);
    }
    // Writes into its target even when trailing characters make it return false; that does no harm
    // because the caller then drops the whole LineStats.
    const auto number = [&](const char *key, long &into) {
        const auto it = kv.find(key);
        if (it == kv.end() || it->second.empty())
            return false;
        char *end = nullptr;
        into = std::strtol(it->second.c_str(), &end, 10);
        return *end == '\0';
    };
    LineStats s;
    if (!number("requests", s.requests) || !number("busy_requests", s.busyRequests) || !number("busy_ms", s.busyMs) ||
        !number("collisions", s.collisions) || !number("min_gap_us", s.minGapUs) ||
        !number("short_gaps", s.shortGaps) || !number("ends", s.ends))
        return std::nullopt;
    // The key must be there, but its list may be empty: getline then yields no item and
    // endLatencyUs stays empty, as fits a period in which no command ended.
    const auto latencies = kv.find("end_latency_us");
    if (latencies == kv.end())
        return std::nullopt;
    std::stringstream list(latencies->second);
    while (std::getline(list, word, ',')) {
        char *end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (word.empty() || *end != '\0')
            return std::nullopt;
        s.endLatencyUs.push_back(v);
    }
    return s;
}

// CPU time (user + system, all threads) of a process in ms; -1 when it is
// gone. The kernel counts it in clock ticks.
double ProcessCpuMs(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces; the fields after it
    // start with the state (field 3); utime and stime are fields 14 and 15.
    const auto close = all.rfind(')');
    // For a process that is gone the file cannot be opened, the text is empty and no parenthesis
    // is found.
    if (close == std::string::npos)
        return -1;
    std::stringstream in(all.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // n is the number of the field being read, starting at 3 because the first word after the
    // parenthesis is the state. A text that ends before field 15 leaves the stream failed, which
    // the test below turns into -1.
    for (int n = 3; n <= 15 && in >> field; ++n) {
        if (n == 14)
            utime = std::stoull(field);
        if (n == 15)
            stime = std::stoull(field);
    }
    if (!in)
        return -1;
    // With 100 ticks a second, utime 7 and stime 3 make 10 ticks, or 100 ms. One tick is then 10
    // ms, too coarse for a single short measurement, which is why callers take the difference over
    // a whole series and divide.
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Spread {
    double median = 0, p99 = 0, max = 0;
};

// Takes a copy, so the caller's order is kept. For 20 values the median is v[10], the upper of the
// two middle ones, and p99 is v[19], as 20 * 99 / 100 is 19. Up to 100 values p99 is therefore the
// same as max; it differs from 101 values on. An empty list gives zeros, so print the count beside
// it.
Spread SpreadOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 99 / 100], v.back()};
}

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Filled step by step, so a run that fails late keeps the figures of its earlier steps. A figure
// that starts at -1 stays there until its step sets it. The printing functions rely on this:
// cpuPerMeasurementMs tells them whether both measurement series were completed, idleCpuPercent
// whether the idle period was.
struct BaudFigures {
    int baud = 0;
    std::string failure; // empty when everything worked
    int measured = 0;
    double busyRate = -1; // state requests per second of command
    double perMeasurement = 0;
    Spread endLatencyMs;
    size_t latencies = 0;
    long minGapUs = -1, shortGaps = 0, collisions = 0;
    Spread overheadMs;
    double cpuPerMeasurementMs = -1;
    double cpuFastPlcMs = -1;      // the first series: the PLC reading every millisecond
    double plcReadsCpuMsPerS = -1; // those reads alone, no command
    double idlePerMinute = -1;
    double idleCpuPercent = -1;
    double idleSeconds = 0;
};

// One baud rate from start to end, with its own simulator, program folder, program process and PLC
// client. Run is meant to be called once per object: the steps build on each other, each uses the
// connection made by Start, and all write their results into f_.
class BaudRun {
public:
    BaudRun(const Options &o, int baud)
        : o_(o)
    {
        f_.baud = baud;
    }

    BaudFigures Run()
    {
        // The first step that fails stops the chain, and the log is printed while the temporary
        // folder still exists. Stop runs in either case and can itself record a failure, so f_ is
        // returned only after it.
        if (!Start() || !Measure() || !MeasureCpu() || !PlcReadsCpu() || !Idle())
            PrintLog();
        Stop();
        return f_;
    }

private:
    // Keeps only the first reason, since later ones are often its consequences. It returns false
    // so that a step can leave with "return Fail(...)".
    bool Fail(const std::string &why)
    {
        if (f_.failure.empty())
            f_.failure = why;
        return false;
    }

    // The order matters: the simulator must run first because the path of its pseudo terminal goes
    // into the program's folder, and the folder must be complete before the program is started in
    // it.
    bool Start()
    {
        char scale[32];
        std::snprintf(scale, sizeof scale, "%g", o_.scale);
        if (!sim_.Start(HUMITRO_SIM, {"--baud", std::to_string(f_.baud), "--framing", "8N1", "--answer-delay",
                                      o_.answerDelay, "--scale", scale}))
            return Fail("the simulator did not start");
        if (!dir_.isValid())
            return Fail("no temporary folder");
        root_ = dir_.path() + QLatin1Char('/');
        port_ = FreeTcpPort();
        if (!PrepareProgramFolder(root_, QStringLiteral(HUMITRO_PROGRAM), QString::fromStdString(o_.lib),
                                  QString::fromStdString(sim_.Pty()), port_, FreeTcpPort()))
            return Fail("the program folder could not be prepared");
        // Must be the same rate as the --baud given to the simulator above.
        UpdateSetting(QStringLiteral("conn"), QStringLiteral("Baud"), QString::number(f_.baud));
        // Automatic mode comes on by itself once the instrument is connected.
        ChildProcess::Options run;
        run.dir = root_.toStdString();
        if (!program_.Start((root_ + QStringLiteral("humitro")).toStdString(), {}, run))
            return Fail("the program did not start");
        const auto t0 = Clock::now();
        // The server comes up some time after the process starts, so connecting is retried every
        // 100 ms. Checking the process on each pass reports an early exit at once and not after 30
        // s.
        while (!plc_.Connect("127.0.0.1", port_)) {
            if (!program_.Running())
                return Fail("the program ended before its server came up");
            if (MsSince(t0) > 30000)
                return Fail("no connection to the program's server within 30 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Command 1 sets grain code 4 and must end with status 2 before measurements are ordered.
        // It is done here, before the statistics are reset, so its requests are not counted in any
        // series.
        if (plc_.Run(1, 4, 0, 20000) != 2)
            return Fail("the grain change failed: " + plc_.LastError());
        return true;
    }

    // The first series: it yields the line figures, the overhead seen by the PLC and the CPU under
    // fast polling. A failing measurement leaves before any of these is stored; only the count in
    // measured remains, for the failure message.
    bool Measure()
    {
        // Drops the traffic of connecting and of the grain change.
        if (sim_.Send("stats reset") != "ok")
            return Fail("the simulator refused \"stats reset\"");
        const double cpu0 = ProcessCpuMs(program_.Pid());
        // The ordered second as it passes on the wall clock: 1000 ms at scale 1, 100 ms at scale
        // 0.1. The 20 s added below bound the wait for a command that never ends.
        const double instrumentMs = 1000.0 * o_.scale;
        const int waitMs = static_cast<int>(instrumentMs) + 20000;
        std::vector<double> overhead;
        for (int i = 0; i < o_.measurements; ++i) {
            const auto t0 = Clock::now();
            const int status = plc_.Run(2, 0, 1, waitMs);
            const double ms = MsSince(t0);
            // A negative status comes from the PLC client, so its error text is added; any other
            // is the status the command ended with.
            if (status != 2)
                return Fail("measurement " + std::to_string(i + 1) + " ended with status " + std::to_string(status) +
                            (status < 0 ? " (" + plc_.LastError() + ")" : std::string()));
            // At scale 1 a command seen to end after 1035 ms has an overhead of 35 ms.
            overhead.push_back(ms - instrumentMs);
            ++f_.measured;
        }
        const double cpu1 = ProcessCpuMs(program_.Pid());
        const auto s = ParseStats(sim_.Send("stats"));
        if (!s)
            return Fail("the simulator's \"stats\" line could not be read");
        f_.cpuFastPlcMs = (cpu1 - cpu0) / f_.measured;
        // 500 requests in 20000 ms of command time are 25 per second. Without command time the
        // rate stays -1, which PrintBlock shows as a dash.
        if (s->busyMs > 0)
            f_.busyRate = static_cast<double>(s->busyRequests) * 1000.0 / static_cast<double>(s->busyMs);
        // Counts all requests since the reset, including those sent between two commands, so it
        // can exceed what the busy requests alone would give.
        f_.perMeasurement = static_cast<double>(s->requests) / f_.measured;
        std::vector<double> latencyMs;
        for (double us : s->endLatencyUs)
            latencyMs.push_back(us / 1000.0);
        f_.latencies = latencyMs.size();
        f_.endLatencyMs = SpreadOf(latencyMs);
        f_.minGapUs = s->minGapUs;
        f_.shortGaps = s->shortGaps;
        f_.collisions = s->collisions;
        f_.overheadMs = SpreadOf(overhead);
        return true;
    }

    // The second series repeats the measurements with the slower PLC and keeps nothing but the CPU
    // time. The line statistics were already read in Measure, so its traffic does not affect them.
    bool MeasureCpu()
    {
        plc_.SetPollInterval(o_.plcPollMs);
        const int waitMs = static_cast<int>(1000.0 * o_.scale) + 20000;
        const double cpu0 = ProcessCpuMs(program_.Pid());
        for (int i = 0; i < o_.measurements; ++i) {
            const int status = plc_.Run(2, 0, 1, waitMs);
            if (status != 2)
                return Fail("measurement " + std::to_string(i + 1) + " of the CPU series ended with status " +
                            std::to_string(status) + (status < 0 ? " (" + plc_.LastError() + ")" : std::string()));
        }
        const double cpu1 = ProcessCpuMs(program_.Pid());
        plc_.SetPollInterval(1);
        // Tested before the subtraction, because -1 for a vanished process would otherwise turn
        // into a plausible-looking difference.
        if (cpu0 < 0 || cpu1 < 0)
            return Fail("the program's CPU time could not be read");
        // Setting this is what lets PrintBlock and PrintSummary show the figures of this baud
        // rate, so it must stay the last thing this step does.
        f_.cpuPerMeasurementMs = (cpu1 - cpu0) / o_.measurements;
        return true;
    }

    // What answering a PLC that reads every millisecond costs by itself,
    // with no command: the part of the first series' CPU that is not the
    // measurement's.
    bool PlcReadsCpu()
    {
        PlcClient::Registers regs{};
        const double cpu0 = ProcessCpuMs(program_.Pid());
        const auto t0 = Clock::now();
        // The pause comes on top of the time each read takes, so the real rate is somewhat below
        // 1000 reads a second.
        while (MsSince(t0) < 5000) {
            if (!plc_.Read(regs))
                return Fail("the PLC's reads failed: " + plc_.LastError());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double cpu1 = ProcessCpuMs(program_.Pid());
        if (cpu0 < 0 || cpu1 < 0)
            return Fail("the program's CPU time could not be read");
        // Divides by the time that really passed: 250 ms of CPU in 5000 ms are 50 ms per second.
        f_.plcReadsCpuMsPerS = (cpu1 - cpu0) * 1000.0 / MsSince(t0);
        return true;
    }

    bool Idle()
    {
        // A fresh start for the counters, or the requests of both measurement series would be
        // counted as idle traffic.
        if (sim_.Send("stats reset") != "ok")
            return Fail("the simulator refused \"stats reset\"");
        const auto t0 = Clock::now();
        const double cpu0 = ProcessCpuMs(program_.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(o_.idleSeconds));
        const double cpu1 = ProcessCpuMs(program_.Pid());
        // The sleep may last longer than asked, so the figures below use the measured time and not
        // idleSeconds from the options.
        const double ms = MsSince(t0);
        const auto s = ParseStats(sim_.Send("stats"));
        if (!s)
            return Fail("the simulator's \"stats\" line could not be read");
        if (cpu0 < 0 || cpu1 < 0)
            return Fail("the program's CPU time could not be read");
        f_.idleSeconds = ms / 1000.0;
        // 15 requests in 30000 ms are 30 per minute.
        f_.idlePerMinute = static_cast<double>(s->requests) * 60000.0 / ms;
        // 60 ms of CPU in 30000 ms are 0.2 %. All threads are added up, so a program busy on
        // several cores could pass 100 %.
        f_.idleCpuPercent = (cpu1 - cpu0) * 100.0 / ms;
        return true;
    }

    // Works after a failure at any step, including one before the program was started. The
    // simulator is stopped last, so the program still has its instrument on the line while it
    // shuts down.
    void Stop()
    {
        plc_.Close();
        if (program_.Running()) {
            program_.Kill(SIGTERM);
            // A program that ignores SIGTERM is killed, so that it does not live on into the next
            // baud rate, and the run counts as failed even if all its figures were taken.
            if (!program_.Wait(30000)) {
                program_.Kill(SIGKILL);
                program_.Wait(5000);
                Fail("the program did not end within 30 s of SIGTERM");
            } else if (program_.ExitCode() != 0) {
                Fail("the program ended with exit code " + std::to_string(program_.ExitCode()));
            }
        } else if (!root_.isEmpty() && f_.failure.empty()) {
            Fail("the program ended by itself");
        }
        sim_.Stop();
    }

    // The program's last log lines, for a run that failed.
    void PrintLog() const
    {
        if (root_.isEmpty())
            return;
        const QStringList lines = DayLogLines(root_);
        // Starts eight lines before the end: at 12 for 20 lines, and at 0 for 5, where the
        // subtraction gives -3. This needs the signed type.
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 8); i < lines.size(); ++i)
            std::printf("    log: %s\n", lines[i].toUtf8().constData());
    }

    // Only a reference, so the options must outlive the run; main keeps them until its end.
    const Options &o_;
    BaudFigures f_;
    SimProcess sim_;
    QTemporaryDir dir_;
    // Empty until the temporary folder is known to be valid, which Stop and PrintLog use to tell
    // how far Start got.
    QString root_;
    int port_ = 0;
    ChildProcess program_;
    PlcClient plc_;
};

void PrintBlock(const Options &o, const BaudFigures &f)
{
    std::printf("%d baud, 8N1, answer delay %s ms, time scale %g:\n", f.baud, o.answerDelay.c_str(), o.scale);
    if (!f.failure.empty())
        std::printf("  FAILED: %s (after %d measurements)\n", f.failure.c_str(), f.measured);
    // Without the second series there is only the failure line. A run that failed later prints the
    // failure and then all figures it did obtain.
    if (f.cpuPerMeasurementMs < 0)
        return;
    if (f.busyRate >= 0)
        std::printf("  state requests per second while a command runs: %.1f\n", f.busyRate);
    else
        std::printf("  state requests per second while a command runs: - (no command time)\n");
    std::printf("  requests per measurement: %.1f\n", f.perMeasurement);
    std::printf("  end detection latency (%zu ends): median %.1f ms, p99 %.1f ms, max %.1f ms\n", f.latencies,
                f.endLatencyMs.median, f.endLatencyMs.p99, f.endLatencyMs.max);
    // A negative gap means there is none to show and is printed as -1.00; divided by 1000 it would
    // appear as -0.00.
    std::printf("  line: min gap %.2f ms, short gaps %ld, collisions %ld\n",
                f.minGapUs < 0 ? -1.0 : static_cast<double>(f.minGapUs) / 1000.0, f.shortGaps, f.collisions);
    std::printf("  PLC-visible overhead per measurement beyond the instrument's %.0f ms (%d runs): median %.1f ms, "
                "p99 %.1f ms, max %.1f ms\n",
                1000.0 * o.scale, f.measured, f.overheadMs.median, f.overheadMs.p99, f.overheadMs.max);
    std::printf("  program CPU per measurement (the PLC reading every %d ms): %.1f ms; with the PLC reading every "
                "millisecond: %.1f ms\n",
                o.plcPollMs, f.cpuPerMeasurementMs, f.cpuFastPlcMs);
    if (f.plcReadsCpuMsPerS >= 0)
        std::printf("  the PLC's reads alone (every millisecond, no command): %.1f ms of CPU per second\n",
                    f.plcReadsCpuMsPerS);
    if (f.idleCpuPercent >= 0)
        std::printf("  idle %.0f s: %.1f requests per minute, CPU %.2f %% of one core\n", f.idleSeconds,
                    f.idlePerMinute, f.idleCpuPercent);
}

// The same figures as one row per baud rate, for comparison. The two heading lines and the rows
// share their column widths, so a change to one format must be made in the others too.
void PrintSummary(const std::vector<BaudFigures> &all)
{
    std::printf("\n%7s %8s %9s %8s %8s %7s %5s %5s %9s %9s %8s %8s %7s\n", "baud", "req/s", "req/meas", "end med",
                "end p99", "gap min", "short", "coll", "ovh p99", "ovh max", "cpu/meas", "idle/min", "idle %");
    std::printf("%7s %8s %9s %8s %8s %7s %5s %5s %9s %9s %8s %8s %7s\n", "", "(busy)", "", "ms", "ms", "ms", "", "",
                "ms", "ms", "ms", "req", "cpu");
    for (const BaudFigures &f : all) {
        if (f.cpuPerMeasurementMs < 0) {
            std::printf("%7d failed: %s\n", f.baud, f.failure.c_str());
            continue;
        }
        std::printf("%7d %8.1f %9.1f %8.1f %8.1f %7.2f %5ld %5ld %9.1f %9.1f %8.1f ", f.baud, f.busyRate,
                    f.perMeasurement, f.endLatencyMs.median, f.endLatencyMs.p99,
                    f.minGapUs < 0 ? -1.0 : static_cast<double>(f.minGapUs) / 1000.0, f.shortGaps, f.collisions,
                    f.overheadMs.p99, f.overheadMs.max, f.cpuPerMeasurementMs);
        // The idle step comes last, so it can be missing while the rest of the row is valid;
        // dashes keep the columns in place.
        if (f.idleCpuPercent >= 0)
            std::printf("%8.1f %7.2f", f.idlePerMinute, f.idleCpuPercent);
        else
            std::printf("%8s %7s", "-", "-");
        std::printf("%s\n", f.failure.empty() ? "" : "  (failed)");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Recognised only as the sole argument; in any other position ParseOptions treats it as an
    // unknown option or one without a value.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const Options &o = *options;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::printf("library %s, %d measurements of 1 s (PLC time) and %d s idle per baud rate; CPU in ticks of %.0f ms\n",
                o.lib.c_str(), o.measurements, o.idleSeconds, 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)));
    std::vector<BaudFigures> all;
    for (int baud : o.bauds) {
        // Shows the previous block before the next long run begins, even when stdout is a file or
        // pipe and buffered in full.
        std::fflush(stdout);
        // The temporary BaudRun is destroyed at the end of this statement, and its folder with it,
        // so no two baud rates exist side by side.
        all.push_back(BaudRun(o, baud).Run());
        PrintBlock(o, all.back());
    }
    PrintSummary(all);
    // A failed baud rate does not stop the others; it only makes the exit status 1 once everything
    // has been printed.
    return std::all_of(all.begin(), all.end(), [](const BaudFigures &f) { return f.failure.empty(); }) ? 0 : 1;
}
