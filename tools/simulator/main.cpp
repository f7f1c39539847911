// humitro-sim: plays the moisture instrument (Modbus RTU slave, unit 1) on a
// pseudo-terminal, for the demo, the tests and test rigs. See --help.
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kHelp[] = R"(usage: humitro-sim [options]

Plays the grain moisture instrument as a Modbus RTU slave (unit 1) on a new
pseudo-terminal. The first line printed is the terminal's device path; give it
to the program (or any Modbus master) as the serial port. Baud rate, parity and
framing settings of the master do not matter on a pseudo-terminal.

Options (most also settable while running, see below):
  --raw N        raw reading of a measurement          (default 12000)
  --weight N     raw sample weight of a measurement    (default 1500, signed)
  --temp N       temperature x10 of a measurement      (default 215)
  --hum N        humidity x10 of a measurement         (default 450)
  --vcc N        test voltage in mV (command 3)        (default 3300)
  --live N       live weight, raw (signed)             (default 1480)
  --hw N, --sw N hardware and software version         (default 258, 515)
  --fault N      fault code                             (default 0)
  --scale X      time scale: a command of b seconds takes b*X s (default 1)
  --fail N       command N ends in state 3 (failed); 0 = none
  --sample M     load a grain sample of M % moisture (0..60): see Training
  --noise X      standard deviation of the readings of a sample and of process
                 mode, counts (default 0)
  --grain N      grain code before the first grain change (default 4)
  --seed N       seed of the noise, the process and the lab values (default:
                 a new one each run)
  --process      process mode: a dryer outlet that drifts (see Process mode)
  --lab-file PATH  in process mode, append each measurement's lab line to PATH
  --lab-noise X  standard deviation of the lab values, % moisture (default 0.1)
  --bias X       the meter's bias in process mode, % moisture (default 0.2)
  --silent       start silent (no answers, like a pulled cable)
  --no-stdin     ignore standard input; stop only on SIGTERM/SIGINT
  --help         this text

Lines on standard input (each answered with "ok" or "error: ..."):
  set raw|weight|temp|hum|vcc|live|hw|sw|fault N
  fault N          same as set fault N
  fail N           make command N fail (0: none)
  silent on|off    stop answering / answer again
  scale X          time scale
  sample M|off     load a sample of M % moisture / back to the fixed readings
  noise X          noise of the readings of a sample and of process mode
  process on|off   process mode on / back to the fixed readings
  grain N          grain code, as a grain change (command 5) sets it
  get R            print holding register R as "R=value"
  quit             stop
The simulator stops on end of standard input, SIGTERM or SIGINT.

Training: while a sample is loaded, a measurement (command 2) reports as raw
reading, and a calibration measurement (command 3) as test voltage, the
response of the current grain type to the sample's moisture M, plus normal
noise of standard deviation X, rounded and kept within 0..65535:
  grain 1 (稻谷)  900 + 120 M + 1.6 M^2     grain 2 (玉米)  700 + 135 M + 1.2 M^2
  grain 3 (大豆) 1100 + 100 M + 2.0 M^2     grain 4 (小麦)  800 + 110 M + 1.8 M^2
  other codes    1000 + 115 M + 1.5 M^2
The grain type is the code of the last grain change (command 5). The other
readings (weight, temperature, humidity) stay as set. Calibrating five such
samples on the panel and testing a sixth gives the sixth's moisture back
within the noise.

Process mode (--process, or "process on"): the instrument stands at the outlet
of a dryer. Each grain code has a true outlet moisture of its own that drifts
in slow swings around the grain's level (稻谷 14.0, 玉米 14.8, 大豆 13.0,
小麦 13.5, other codes 14.0 %) and stays within 12..16 %: a mean-reverting walk
whose pace wanders, taken to the hundredth. It takes one step at the end of
each measurement (command 2) of that code, a step being about a minute of
drying; the first measurement of a code starts near its level. Steps count
measurements, not seconds: --scale and the clock change no value, so the same
--seed and the same commands give the same readings and lab lines.
A measurement reports as raw reading the count whose moisture, on the
calibration a first start of the program stores for the grain code, is the
truth plus the bias (--bias), plus normal noise of standard deviation --noise
counts, rounded and kept within 0..65535. That calibration is moisture =
0.01 x raw reading, intercept 0, for codes 1..4 (other codes read through
code 4's); it is inverted numerically over its rising range. With --lab-file
the measurement then appends one line to the file (created when missing; not
through a symbolic link; a regular file only):
  yyyy-MM-dd HH:mm:ss,<grain code>,<lab moisture>   e.g. 2026-12-18 10:00:03,4,14.27
the local time the measurement ended, and the lab's answer: the truth plus
normal noise of standard deviation --lab-noise, two decimals. With --noise 0
and --lab-noise 0 the lab value is the truth, and the meter's moisture (the raw
reading x 0.01) is lab + bias within half a count, 0.005 %; exactly so when the
bias is whole hundredths. A loaded sample goes before process mode; the other
readings (weight, temperature, humidity) stay as set.

Registers (holding, 0-based):
  0..4   command, a, b, c, sequence: written together with function 16; a new
         sequence starts the command. Commands: 2 measure (b s), 3 calibration
         measurement (b s, updates 14), 4 system reset (b s), 5 grain change to
         code a (b s), 7..14 actuators (1 s, at most b), 100 instrument reset
         (b s). A new command while one runs: exception 06 (busy), except 100,
         which ends the running command (never reported done) and runs; an
         unknown command: exception 03. Writing the same sequence again starts
         nothing.
  5      state: 0 idle, 1 busy, 2 done, 3 failed      6  sequence last finished
  7      host state (function 6 or 16)
  10..13 data of the last measurement: raw, weight, temperature x10, humidity x10
  14     test voltage   15 live weight   16 fault code   17, 18 versions
  20..24 start freq, stop freq, step, decay, ASK (function 16, all five). Valid:
         1 <= start < stop, 1 <= step <= stop - start, decay 0..63, ASK 0 or 1;
         anything else answers exception 03 and changes nothing.
Other writes answer exception 02; functions other than 3, 6, 16 exception 01.
Requests for other unit ids are skipped frame by frame and never answered.
)";

uint16_t crc16(const uint8_t *p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

struct Settings {
    std::map<std::string, int> value{{"raw", 12000}, {"weight", 1500}, {"temp", 215}, {"hum", 450}, {"vcc", 3300},
                                     {"live", 1480}, {"hw", 258},      {"sw", 515},   {"fault", 0}};
    double scale = 1.0;
    int failCommand = 0;
    bool silent = false;
    bool useStdin = true;
    double sample = -1; // moisture of the loaded sample, % (< 0: none)
    double noise = 0;   // standard deviation of a sample's readings, counts
    int grain = 4;      // the grain type's code, set by command 5
    uint32_t seed = std::random_device{}();
    std::mt19937 random; // the readings' noise
    bool process = false;
    std::string labFile;   // empty: no lab lines
    double labNoise = 0.1; // standard deviation of the lab values, %
    double bias = 0.2;     // meter minus truth in process mode, %
    std::mt19937 labRandom;
    DryerOutlet outlet;
};

// Every stream from the one seed, each apart, so that switching one noise on
// leaves the others' values as they were.
void Seed(Settings &s)
{
    s.random.seed(s.seed);
    std::seed_seq lab{s.seed, 2u};
    s.labRandom.seed(lab);
    s.outlet.Seed(s.seed);
}

// The instrument's reading of a sample of moisture m for the grain type code:
// a smooth, rising response per grain type (see --help).
double Response(int code, double m)
{
    struct Curve {
        double a, b, c;
    };
    static const std::map<int, Curve> curves{
        {1, {900, 120, 1.6}}, {2, {700, 135, 1.2}}, {3, {1100, 100, 2.0}}, {4, {800, 110, 1.8}}};
    const auto it = curves.find(code);
    const Curve k = it == curves.end() ? Curve{1000, 115, 1.5} : it->second;
    return k.a + k.b * m + k.c * m * m;
}

// One reading of the loaded sample: response plus noise, as a register word.
uint16_t SampleReading(Settings &s)
{
    double v = Response(s.grain, s.sample);
    if (s.noise > 0)
        v += std::normal_distribution<double>(0, s.noise)(s.random);
    return uint16_t(std::lround(std::clamp(v, 0.0, 65535.0)));
}

// One measurement at the dryer's outlet: the reading through the first-run
// calibration, and the lab's line when there is a lab file.
uint16_t ProcessReading(Settings &s)
{
    const double truth = s.outlet.Next(s.grain);
    double x = RawForMoisture(FirstRunCurveOf(s.grain), truth + s.bias);
    if (s.noise > 0)
        x += std::normal_distribution<double>(0, s.noise)(s.random);
    double lab = truth;
    if (s.labNoise > 0)
        lab += std::normal_distribution<double>(0, s.labNoise)(s.labRandom);
    if (!s.labFile.empty()) {
        const std::string why = AppendToFile(s.labFile, LabLine(std::time(nullptr), s.grain, lab));
        if (!why.empty())
            std::fprintf(stderr, "humitro-sim: lab file %s: %s\n", s.labFile.c_str(), why.c_str());
    }
    return uint16_t(std::lround(std::clamp(x, 0.0, 65535.0)));
}

class Instrument {
public:
    explicit Instrument(Settings &s)
        : s_(s)
    {
        regs_[20] = 10500;
        regs_[21] = 12000;
        regs_[22] = 50;
    }

    // Ends a running command once its time is up.
    void update(Clock::time_point now)
    {
        if (regs_[5] != 1 || now < doneAt_)
            return;
        const int cmd = regs_[0];
        if (cmd == s_.failCommand) {
            regs_[5] = 3;
        } else {
            regs_[5] = 2;
            if (cmd == 2) {
                regs_[10] = s_.sample >= 0 ? SampleReading(s_) : s_.process ? ProcessReading(s_) : word("raw");
                regs_[11] = word("weight");
                regs_[12] = word("temp");
                regs_[13] = word("hum");
            } else if (cmd == 3) {
                regs_[14] = s_.sample >= 0 ? SampleReading(s_) : word("vcc");
            } else if (cmd == 5) {
                s_.grain = regs_[1];
            }
        }
        regs_[6] = regs_[4];
    }

    uint16_t read(int r) const
    {
        switch (r) {
        case 15:
            return word("live");
        case 16:
            return word("fault");
        case 17:
            return word("hw");
        case 18:
            return word("sw");
        default:
            return regs_[r];
        }
    }

    // PDU in, PDU out (an exception is fc | 0x80, code).
    std::vector<uint8_t> handle(const uint8_t *p, size_t n, Clock::time_point now)
    {
        update(now);
        const uint8_t fc = p[0];
        auto exception = [&](uint8_t code) { return std::vector<uint8_t>{uint8_t(fc | 0x80), code}; };
        if (fc == 3) {
            const int addr = be16(p + 1), qty = be16(p + 3);
            if (qty < 1 || qty > 125)
                return exception(3);
            if (addr + qty > kRegs)
                return exception(2);
            std::vector<uint8_t> out{fc, uint8_t(qty * 2)};
            for (int i = 0; i < qty; ++i) {
                const uint16_t v = read(addr + i);
                out.push_back(uint8_t(v >> 8));
                out.push_back(uint8_t(v));
            }
            return out;
        }
        if (fc == 6) {
            if (be16(p + 1) != 7)
                return exception(2);
            regs_[7] = be16(p + 3);
            return {p, p + 5};
        }
        if (fc == 16) {
            const int addr = be16(p + 1), qty = be16(p + 3);
            if (qty < 1 || qty > 123 || p[5] != qty * 2 || n != size_t(6 + 2 * qty))
                return exception(3);
            uint16_t v[123];
            for (int i = 0; i < qty; ++i)
                v[i] = be16(p + 6 + 2 * i);
            uint8_t e = 2;
            if (addr == 0 && qty == 5)
                e = startCommand(v, now);
            else if (addr == 20 && qty == 5)
                e = writeParams(v);
            else if (addr == 7 && qty == 1)
                regs_[7] = v[0], e = 0;
            if (e)
                return exception(e);
            return {p, p + 5};
        }
        return exception(1);
    }

private:
    static constexpr int kRegs = 25;

    uint16_t word(const char *key) const { return uint16_t(s_.value.at(key)); }

    uint8_t startCommand(const uint16_t *v, Clock::time_point now)
    {
        if (v[4] == regs_[4])
            return 0; // same sequence: nothing new
        const int cmd = v[0], b = v[2];
        // The reset is taken in any state and ends a running command, which is
        // then never reported done.
        if (regs_[5] == 1 && cmd != 100)
            return 6;
        double seconds;
        if (cmd == 2 || cmd == 3 || cmd == 4 || cmd == 5 || cmd == 100)
            seconds = b;
        else if (cmd >= 7 && cmd <= 14)
            seconds = b < 1 ? b : 1;
        else
            return 3;
        std::copy(v, v + 5, regs_.begin());
        regs_[5] = 1;
        doneAt_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * s_.scale));
        return 0;
    }

    uint8_t writeParams(const uint16_t *v)
    {
        const int start = v[0], stop = v[1], step = v[2], decay = v[3], ask = v[4];
        if (start < 1 || stop <= start || step < 1 || step > stop - start || decay > 63 || ask > 1)
            return 3;
        std::copy(v, v + 5, regs_.begin() + 20);
        return 0;
    }

    Settings &s_;
    std::array<uint16_t, kRegs> regs_{};
    Clock::time_point doneAt_{};
};

// RTU framing by function code and CRC: every frame is consumed whole, whatever
// its unit id, so a request for another unit never swallows the next one.
class Framer {
public:
    // Length of the frame at the head of buf: >0 known, 0 need more bytes,
    // -1 unknown function (wait for the line to go quiet).
    static long frameLength(const std::vector<uint8_t> &buf)
    {
        if (buf.size() < 2)
            return 0;
        switch (buf[1]) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            return 8;
        case 15:
        case 16:
            return buf.size() < 7 ? 0 : 9 + buf[6];
        default:
            return -1;
        }
    }
};

bool parseInt(const std::string &s, long lo, long hi, int &out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end || errno || v < lo || v > hi)
        return false;
    out = int(v);
    return true;
}

bool parseScale(const std::string &s, double &out)
{
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end || !(v >= 0) || v > 1000)
        return false;
    out = v;
    return true;
}

bool parseReal(const std::string &s, double lo, double hi, double &out)
{
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end || !(v >= lo && v <= hi))
        return false;
    out = v;
    return true;
}

bool parseSample(const std::string &s, double &out)
{
    if (s == "off") {
        out = -1;
        return true;
    }
    return parseReal(s, 0, 60, out);
}

bool signedKey(const std::string &k) { return k == "weight" || k == "live" || k == "temp"; }

bool setValue(Settings &s, const std::string &key, const std::string &text)
{
    auto it = s.value.find(key);
    int v;
    if (it == s.value.end() || !parseInt(text, signedKey(key) ? -32768 : 0, signedKey(key) ? 32767 : 65535, v))
        return false;
    it->second = v;
    return true;
}

void say(const std::string &line)
{
    const std::string out = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, out.data(), out.size());
}

// One control line; returns false on quit.
bool control(const std::string &line, Settings &s, Instrument &inst)
{
    std::istringstream in(line);
    std::string verb, a, b;
    in >> verb >> a >> b;
    bool ok = false;
    if (verb.empty()) {
        return true;
    } else if (verb == "quit" || verb == "exit") {
        return false;
    } else if (verb == "set") {
        ok = setValue(s, a, b);
    } else if (verb == "fault") {
        ok = setValue(s, "fault", a);
    } else if (verb == "fail") {
        ok = parseInt(a, 0, 65535, s.failCommand);
    } else if (verb == "silent") {
        ok = a == "on" || a == "off";
        if (ok)
            s.silent = a == "on";
    } else if (verb == "scale") {
        ok = parseScale(a, s.scale);
    } else if (verb == "sample") {
        ok = parseSample(a, s.sample);
    } else if (verb == "noise") {
        ok = parseReal(a, 0, 1000, s.noise);
    } else if (verb == "grain") {
        ok = parseInt(a, 0, 65535, s.grain);
    } else if (verb == "process") {
        ok = a == "on" || a == "off";
        if (ok)
            s.process = a == "on";
    } else if (verb == "get") {
        int r;
        if (parseInt(a, 0, 24, r)) {
            inst.update(Clock::now());
            say(std::to_string(r) + "=" + std::to_string(inst.read(r)));
            return true;
        }
    } else if (verb == "help") {
        say("commands: set KEY N, fault N, fail N, silent on|off, scale X, sample M|off, noise X, grain N, "
            "process on|off, get R, quit");
        return true;
    }
    say(ok ? "ok" : "error: " + line);
    return true;
}

int parseOptions(int argc, char **argv, Settings &s)
{
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        bool ok = true;
        if (opt == "--help" || opt == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (opt == "--silent") {
            s.silent = true;
        } else if (opt == "--no-stdin") {
            s.useStdin = false;
        } else if (opt == "--scale") {
            ok = parseScale(next(), s.scale);
        } else if (opt == "--fail") {
            ok = parseInt(next(), 0, 65535, s.failCommand);
        } else if (opt == "--sample") {
            ok = parseSample(next(), s.sample);
        } else if (opt == "--noise") {
            ok = parseReal(next(), 0, 1000, s.noise);
        } else if (opt == "--grain") {
            ok = parseInt(next(), 0, 65535, s.grain);
        } else if (opt == "--seed") {
            int seed = 0;
            ok = parseInt(next(), 0, 2147483647, seed);
            s.seed = uint32_t(seed);
        } else if (opt == "--process") {
            s.process = true;
        } else if (opt == "--lab-file") {
            s.labFile = next();
            ok = !s.labFile.empty();
        } else if (opt == "--lab-noise") {
            ok = parseReal(next(), 0, 10, s.labNoise);
        } else if (opt == "--bias") {
            ok = parseReal(next(), -10, 10, s.bias);
        } else if (opt.rfind("--", 0) == 0 && s.value.count(opt.substr(2))) {
            ok = setValue(s, opt.substr(2), next());
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "humitro-sim: bad option or value: %s (see --help)\n", opt.c_str());
            return 2;
        }
    }
    // A lab file that cannot take lines is said at the start, not lost later.
    if (!s.labFile.empty()) {
        if (const std::string why = AppendToFile(s.labFile, ""); !why.empty()) {
            std::fprintf(stderr, "humitro-sim: lab file %s: %s\n", s.labFile.c_str(), why.c_str());
            return 2;
        }
    }
    Seed(s);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    if (const int rc = parseOptions(argc, argv, settings); rc >= 0)
        return rc;
    signal(SIGPIPE, SIG_IGN);

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    const int sigFd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master) || sigFd < 0) {
        std::perror("humitro-sim: pseudo-terminal");
        return 1;
    }
    const std::string path = ptsname(master);
    // Holding the slave side open keeps the master from seeing a hang-up between
    // two clients; raw mode, so no byte is echoed or translated.
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || tcgetattr(slave, &tio) != 0) {
        std::perror("humitro-sim: pseudo-terminal");
        return 1;
    }
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    say(path);

    Instrument inst(settings);
    std::vector<uint8_t> rx;
    auto lastByte = Clock::now();
    std::string pendingLine;
    constexpr auto kQuiet = std::chrono::milliseconds(20);

    auto reply = [&](const std::vector<uint8_t> &pdu) {
        std::vector<uint8_t> frame{1};
        frame.insert(frame.end(), pdu.begin(), pdu.end());
        const uint16_t crc = crc16(frame.data(), frame.size());
        frame.push_back(uint8_t(crc));
        frame.push_back(uint8_t(crc >> 8));
        [[maybe_unused]] ssize_t n = ::write(master, frame.data(), frame.size());
    };
    auto processFrames = [&](bool quiet) {
        while (!rx.empty()) {
            long len = Framer::frameLength(rx);
            if (len == 0 && !quiet)
                return;
            if (len <= 0) {
                // Unknown function or a stub: decide once the line is quiet.
                if (!quiet)
                    return;
                if (rx.size() >= 4 && rx[0] == 1 && crc16(rx.data(), rx.size()) == 0) {
                    reply({uint8_t(rx[1] | 0x80), 1});
                    rx.clear();
                    return;
                }
                rx.erase(rx.begin()); // noise: look for a frame further on
                continue;
            }
            if (rx.size() < size_t(len)) {
                if (quiet)
                    rx.erase(rx.begin()); // never completes: maybe noise before a frame
                else
                    return;
                continue;
            }
            if (crc16(rx.data(), size_t(len)) != 0) {
                rx.erase(rx.begin()); // noise: resynchronise on the next byte
                continue;
            }
            if (rx[0] == 1)
                reply(inst.handle(rx.data() + 1, size_t(len) - 3, Clock::now()));
            rx.erase(rx.begin(), rx.begin() + len);
        }
    };

    bool running = true;
    bool stdinOpen = settings.useStdin;
    while (running) {
        pollfd fds[3] = {{master, POLLIN, 0}, {sigFd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        const int timeout = rx.empty() ? 1000 : 5;
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLIN) {
            uint8_t buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0 && !settings.silent) {
                rx.insert(rx.end(), buf, buf + n);
                if (rx.size() > 4096)
                    rx.erase(rx.begin(), rx.end() - 256); // a flood of noise stays bounded
                lastByte = Clock::now();
                processFrames(false);
            }
        }
        if (!rx.empty() && Clock::now() - lastByte >= kQuiet)
            processFrames(true);
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                running = false;
            } else {
                pendingLine.append(buf, size_t(n));
                for (size_t eol; running && (eol = pendingLine.find('\n')) != std::string::npos;) {
                    std::string line = pendingLine.substr(0, eol);
                    pendingLine.erase(0, eol + 1);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    running = control(line, settings, inst);
                }
            }
        }
        if (settings.silent)
            rx.clear();
    }
    ::close(slave);
    ::close(master);
    return 0;
}
