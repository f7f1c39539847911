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
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Printed unchanged by --help. Comments further on refer to it for the curves and the line timing,
// so a change to a default, a register or a timing rule has to be made here as well.
const char kHelp[] = R"(usage: humitro-sim [options]

Plays the grain moisture instrument as a Modbus RTU slave (unit 1) on a new
pseudo-terminal. The first line printed is the terminal's device path; give it
to the program (or any Modbus master) as the serial port. Baud rate, parity and
framing settings of the master do not matter on a pseudo-terminal; --baud and
--framing make the simulator answer like a real line (see Line timing).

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
  --baud N       pace the answers like a serial line at N baud, 50..4000000
                 (default 0: no pacing, at the pseudo-terminal's speed)
  --framing F    the line's data bits 5..8, parity N, E or O, stop bits 1 or 2,
                 e.g. 7E2 (default 8N1)
  --answer-delay MS  with pacing, the instrument's own time before it starts an
                 answer, ms, 0..10000, fractions allowed (default 0)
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
  baud N           pace like a line at N baud (0: no pacing)
  framing F        the line's framing, e.g. 8N1
  answer-delay MS  the answer delay
  stats            print what the line saw as one line (see Line timing)
  stats reset      set it all to zero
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

Line timing: with --baud N a character takes (1 start bit + data bits + 1 if
parity + stop bits) / N seconds. A request the host writes is on the line from
its first byte for one character per byte (after the bytes before it, also
those of frames no one answers: other units, bad CRC, noise). The instrument
takes it at its end: a command starts then, not when the bytes came. The answer
starts 3.5 characters plus the answer delay after that end, and not before the
previous answer is through; its byte i (from 0) reaches the host (i+1)
characters after the start. Without pacing each answer is written at once.
Kept in either case, "stats" prints
  requests=N busy_requests=N busy_ms=N collisions=N min_gap_us=N short_gaps=N
  ends=N end_latency_us=L1,L2,...
on one line: requests, whole frames for unit 1 with a good CRC (while not
silent); busy_requests, those of them taken while a command ran; busy_ms, how
long commands ran, a running one so far included, whole milliseconds;
collisions, frames of any unit begun before the last byte of an answer reached
the host (with pacing only); min_gap_us, the shortest silence from an answer's
last byte to the first byte of the next frame, microseconds, -1 while there is
none (without pacing an answer ends as it is written); short_gaps, silences
shorter than one character (with pacing only); ends, commands that ended done
or failed; end_latency_us, for each of them (the last 1000), the time from its
end to the first byte of the first read of register 5 after it, 0 when that
read was already on its way (none for a command cut short by a reset, command
100, nor for one still unread when such a reset starts). "stats reset" sets all
of it to zero.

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

// The Modbus CRC, lowest bit first: it starts at 0xFFFF and folds in 0xA001 whenever a one is
// shifted out. Run over a frame together with its own CRC (low byte first) it gives 0, which is
// how Link::frames tests a frame without unpacking the checksum.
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

// Modbus sends register words high byte first: 0x2E, 0xE0 is 0x2EE0, or 12000. The CRC goes the
// other way round, see Link::answer.
uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }

// main owns the one object; Instrument and Link hold references to it, so a control line that
// changes a value takes effect at its next use with no hand-over.
struct Settings {
    // The keys are both the words "set" accepts and the option names without their dashes.
    // setValue refuses a key that is not here, so the map never grows, and a new entry becomes an
    // option by itself.
    std::map<std::string, int> value{{"raw", 12000}, {"weight", 1500}, {"temp", 215}, {"hum", 450}, {"vcc", 3300},
                                     {"live", 1480}, {"hw", 258},      {"sw", 515},   {"fault", 0}};
    double scale = 1.0;
    int failCommand = 0;
    bool silent = false;
    bool useStdin = true;
    double sample = -1; // moisture of the loaded sample, % (< 0: none)
    double noise = 0;   // standard deviation of a sample's readings, counts
    int grain = 4;      // the grain type's code, set by command 5
    // Stays as drawn unless --seed replaces it. The generators see it only through Seed(), which
    // parseOptions calls after the last option, so the place of --seed on the command line does
    // not matter.
    uint32_t seed = std::random_device{}();
    std::mt19937 random; // the readings' noise
    bool process = false;
    std::string labFile;   // empty: no lab lines
    double labNoise = 0.1; // standard deviation of the lab values, %
    double bias = 0.2;     // meter minus truth in process mode, %
    std::mt19937 labRandom;
    DryerOutlet outlet;
    // The serial line played: 0 baud is no pacing, the pseudo-terminal's speed.
    int baud = 0;
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
    double answerDelayMs = 0; // the instrument's own time before it answers
};

Clock::duration Span(double seconds)
{
    // The cast drops whatever is smaller than one tick of the clock.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// One character on the line: start bit, data bits, parity bit, stop bits.
Clock::duration CharTime(const Settings &s)
{
    // 8N1 makes 1 + 8 + 0 + 1 = 10 bits, about 1.04 ms at 9600 baud; 7E2 makes 11. The division
    // needs a baud rate above 0, so callers in Link ask paced() first.
    const int bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
    return Span(double(bits) / s.baud);
}

// What the line saw since the last reset (control line "stats").
struct Stats {
    long requests = 0;      // whole good frames for unit 1
    long busyRequests = 0;  // of them, those that came while a command ran
    long collisions = 0;    // frames begun while an answer was still due
    long shortGaps = 0;     // silences after an answer shorter than a character
    long minGapUs = -1;     // the shortest such silence; -1: none yet
    long ends = 0;          // commands ended done or failed
    // The running command is missing here; Instrument::busyFor adds its share when asked.
    Clock::duration busy{}; // of commands that no longer run
    // Start of the counting period. A command begun earlier counts only from here on, hence the
    // std::max with startedAt_ wherever busy time is added up.
    Clock::time_point since{};
    // Filled by Instrument::update and emptied by the next read that covers register 5, which
    // turns the entries into latencies, or by command 100.
    std::vector<Clock::time_point> unread; // ends no read of the state has seen yet
    std::deque<long> endLatencyUs;         // the last kLatencies, oldest first
    static constexpr size_t kLatencies = 1000;
};

// Every stream from the one seed, each apart, so that switching one noise on
// leaves the others' values as they were.
void Seed(Settings &s)
{
    // The readings take the plain number, the lab a sequence with a 2 after it and the outlet one
    // with a 1, which makes three different streams out of one seed.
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
    // A code without a curve of its own is no error: it reads through the general one.
    const Curve k = it == curves.end() ? Curve{1000, 115, 1.5} : it->second;
    // Grain 4 at 14 % gives 800 + 1540 + 352.8 = 2692.8; rounding is left to SampleReading.
    return k.a + k.b * m + k.c * m * m;
}

// One reading of the loaded sample: response plus noise, as a register word.
uint16_t SampleReading(Settings &s)
{
    double v = Response(s.grain, s.sample);
    // normal_distribution requires a deviation above 0, so without noise nothing is drawn and the
    // generator stays where it is.
    if (s.noise > 0)
        v += std::normal_distribution<double>(0, s.noise)(s.random);
    // Clamped before the cast, so noise cannot wrap the word: -3.2 becomes 0 and 70000 becomes
    // 65535.
    return uint16_t(std::lround(std::clamp(v, 0.0, 65535.0)));
}

// One measurement at the dryer's outlet: the reading through the first-run
// calibration, and the lab's line when there is a lab file.
uint16_t ProcessReading(Settings &s)
{
    // Each call moves the outlet on by one step, so this must run once per finished measurement.
    // Repeated register reads return the stored word and do not come here.
    const double truth = s.outlet.Next(s.grain);
    // The bias is added in moisture and only then turned into counts: truth 13.50 with bias 0.2
    // asks for 13.70 %, about 1370 counts on a curve of 0.01 % a count.
    double x = RawForMoisture(FirstRunCurveOf(s.grain), truth + s.bias);
    if (s.noise > 0)
        x += std::normal_distribution<double>(0, s.noise)(s.random);
    // Starts from the truth without the bias, so the difference between meter and lab shows it.
    // The noise comes from the lab's own generator and leaves the readings' sequence alone.
    double lab = truth;
    if (s.labNoise > 0)
        lab += std::normal_distribution<double>(0, s.labNoise)(s.labRandom);
    if (!s.labFile.empty()) {
        // A line that cannot be written is reported on standard error, and the measurement still
        // delivers its reading.
        const std::string why = AppendToFile(s.labFile, LabLine(std::time(nullptr), s.grain, lab));
        if (!why.empty())
            std::fprintf(stderr, "humitro-sim: lab file %s: %s\n", s.labFile.c_str(), why.c_str());
    }
    return uint16_t(std::lround(std::clamp(x, 0.0, 65535.0)));
}

// The register bank and the state machine of its commands. It has no timer: a command ends when
// some method is called with a time at or past its end. handle, busy and busyFor call update
// themselves; read does not, so whoever calls read directly must update first. It deals in PDUs
// only; unit id, CRC and timing are Link's work.
class Instrument {
public:
    Instrument(Settings &s, Stats &stats)
        : s_(s),
          stats_(stats)
    {
        // Starting parameters that would pass writeParams: 10500 is below 12000 and a step of 50
        // fits the span of 1500. Decay and ASK stay 0.
        regs_[20] = 10500;
        regs_[21] = 12000;
        regs_[22] = 50;
    }

    // Ends a running command once its time is up.
    void update(Clock::time_point now)
    {
        // Register 5 holds the state and 1 means busy, so an idle or finished instrument leaves
        // here at once and a command is never ended twice.
        if (regs_[5] != 1 || now < doneAt_)
            return;
        // The end is booked at doneAt_ and not at now: a late call adds nothing to the busy time
        // or to the latency measured from it.
        stats_.busy += doneAt_ - std::max(startedAt_, stats_.since);
        ++stats_.ends;
        stats_.unread.push_back(doneAt_);
        const int cmd = regs_[0];
        // A failing command takes its full time and then differs only in the state; the data
        // registers keep their old values. 0 matches nothing, because startCommand refuses command
        // 0.
        if (cmd == s_.failCommand) {
            regs_[5] = 3;
        } else {
            regs_[5] = 2;
            if (cmd == 2) {
                // A loaded sample wins over process mode, and that over the fixed value. A failed
                // measurement does not get here, so it neither moves the outlet nor writes a lab
                // line.
                regs_[10] = s_.sample >= 0 ? SampleReading(s_) : s_.process ? ProcessReading(s_) : word("raw");
                regs_[11] = word("weight");
                regs_[12] = word("temp");
                regs_[13] = word("hum");
            } else if (cmd == 3) {
                regs_[14] = s_.sample >= 0 ? SampleReading(s_) : word("vcc");
            } else if (cmd == 5) {
                // The new grain counts from the end of the command. It goes into the settings,
                // where --grain and the grain control line also put theirs.
                s_.grain = regs_[1];
            }
        }
        // Set for a failed command as well as for a good one: a master finds its own sequence here
        // and then reads the outcome in register 5.
        regs_[6] = regs_[4];
    }

    // Not const, because asking may itself end the command and store its results.
    bool busy(Clock::time_point now)
    {
        update(now);
        return regs_[5] == 1;
    }

    // How long commands have run since the statistics' reset, the running one
    // up to now included.
    Clock::duration busyFor(Clock::time_point now)
    {
        // busy() runs before either branch. If it ends the command, that time is already in
        // stats_.busy and the second branch returns it, so nothing is counted twice.
        return busy(now) ? stats_.busy + (now - std::max(startedAt_, stats_.since)) : stats_.busy;
    }

    uint16_t read(int r) const
    {
        // These four come straight from the settings, so a "set" shows at the next read without a
        // measurement. r is not checked here: handle and the "get" control line keep it within
        // 0..24.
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

    // PDU in, PDU out (an exception is fc | 0x80, code). now: the request's
    // end on the line; firstByte: when its first byte came.
    std::vector<uint8_t> handle(const uint8_t *p, size_t n, Clock::time_point now, Clock::time_point firstByte)
    {
        // Brings the state up to the request's end on the line first, so a command that ended
        // while the request was under way already reads as done.
        update(now);
        const uint8_t fc = p[0];
        // Function 3 with code 2 gives the two bytes 0x83, 0x02.
        auto exception = [&](uint8_t code) { return std::vector<uint8_t>{uint8_t(fc | 0x80), code}; };
        if (fc == 3) {
            const int addr = be16(p + 1), qty = be16(p + 3);
            // 125 words are 250 bytes, which still fits the one-byte count in the answer.
            if (qty < 1 || qty > 125)
                return exception(3);
            // 20 + 5 = 25 is just allowed; 21 + 5 gets exception 2.
            if (addr + qty > kRegs)
                return exception(2);
            // Only a range that covers the state counts as asking for it: registers 0..4 do not, 5
            // alone does. The latency uses the request's first byte, the moment the master began
            // to ask.
            if (addr <= 5 && 5 < addr + qty)
                seeEnds(firstByte);
            std::vector<uint8_t> out{fc, uint8_t(qty * 2)};
            for (int i = 0; i < qty; ++i) {
                const uint16_t v = read(addr + i);
                out.push_back(uint8_t(v >> 8));
                out.push_back(uint8_t(v));
            }
            return out;
        }
        if (fc == 6) {
            // Register 7 is the only one function 6 may write.
            if (be16(p + 1) != 7)
                return exception(2);
            regs_[7] = be16(p + 3);
            return {p, p + 5};
        }
        if (fc == 16) {
            const int addr = be16(p + 1), qty = be16(p + 3);
            // The byte count has to agree with both the quantity and the length of the PDU: five
            // registers need p[5] = 10 and n = 16. The upper limit also keeps the loop below
            // within v.
            if (qty < 1 || qty > 123 || p[5] != qty * 2 || n != size_t(6 + 2 * qty))
                return exception(3);
            uint16_t v[123];
            for (int i = 0; i < qty; ++i)
                v[i] = be16(p + 6 + 2 * i);
            // Exception 2 stands unless address and quantity match one of the three writable
            // blocks exactly, so writing part of a block changes nothing.
            uint8_t e = 2;
            if (addr == 0 && qty == 5)
                e = startCommand(v, now);
            else if (addr == 20 && qty == 5)
                e = writeParams(v);
            else if (addr == 7 && qty == 1)
                regs_[7] = v[0], e = 0;
            if (e)
                return exception(e);
            // The answer repeats function, address and quantity, the first five bytes, without the
            // data.
            return {p, p + 5};
        }
        return exception(1);
    }

private:
    // Registers 0..24. The "get" control line carries the 24 as a literal and has to change with
    // it.
    static constexpr int kRegs = 25;

    // A negative setting becomes its two's complement: -1 reads as 65535. at() throws on an
    // unknown key, so only keys listed in Settings::value may be asked for.
    uint16_t word(const char *key) const { return uint16_t(s_.value.at(key)); }

    uint8_t startCommand(const uint16_t *v, Clock::time_point now)
    {
        // Tested before the busy check, so a master that lost an answer can repeat its request
        // even while the command runs and is told it was accepted. Register 4 starts at 0, so
        // sequence 0 starts nothing until another has been used.
        if (v[4] == regs_[4])
            return 0; // same sequence: nothing new
        const int cmd = v[0], b = v[2];
        // The reset is taken in any state and ends a running command, which is
        // then never reported done.
        if (regs_[5] == 1 && cmd != 100)
            return 6;
        // An actuator command takes b seconds but at most one: b = 0 gives 0 s and b = 5 gives 1
        // s. An unknown command returns before any register or statistic is touched.
        double seconds;
        if (cmd == 2 || cmd == 3 || cmd == 4 || cmd == 5 || cmd == 100)
            seconds = b;
        else if (cmd >= 7 && cmd <= 14)
            seconds = b < 1 ? b : 1;
        else
            return 3;
        // Only command 100 gets here while another runs. The time that one ran is booked, but it
        // is not counted in ends and leaves no entry in unread.
        if (regs_[5] == 1)
            stats_.busy += now - std::max(startedAt_, stats_.since);
        if (cmd == 100)
            stats_.unread.clear(); // nobody waits for an end from before a reset
        // Registers 0..4 take the request as sent. Register 6 keeps the last finished sequence
        // until update ends this command.
        std::copy(v, v + 5, regs_.begin());
        regs_[5] = 1;
        startedAt_ = now;
        // Counted from the request's end on the line. b = 3 at scale 0.1 lasts 0.3 s; at scale 0
        // the next update ends the command.
        doneAt_ = now + Span(seconds * s_.scale);
        return 0;
    }

    // A read of the state: how long after each end it was asked for. A read
    // already on the line as the command ended counts 0.
    void seeEnds(Clock::time_point firstByte)
    {
        // Several commands may have ended since the last look; one read settles them together,
        // each with its own latency.
        for (const auto end : stats_.unread) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(firstByte - end).count();
            stats_.endLatencyUs.push_back(std::max<long>(0, long(us)));
            // Entry 1001 pushes out the oldest, so a long run does not grow the list.
            if (stats_.endLatencyUs.size() > Stats::kLatencies)
                stats_.endLatencyUs.pop_front();
        }
        stats_.unread.clear();
    }

    uint8_t writeParams(const uint16_t *v)
    {
        const int start = v[0], stop = v[1], step = v[2], decay = v[3], ask = v[4];
        // Checked as a whole before anything is stored. With 10500 and 12000 a step of 1500 passes
        // and 1501 does not. The words are unsigned, so decay and ASK need only an upper limit.
        if (start < 1 || stop <= start || step < 1 || step > stop - start || decay > 63 || ask > 1)
            return 3;
        std::copy(v, v + 5, regs_.begin() + 20);
        return 0;
    }

    // Borrowed from main, which declares both before the instrument, so they outlive it.
    Settings &s_;
    Stats &stats_;
    std::array<uint16_t, kRegs> regs_{};
    Clock::time_point startedAt_{};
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
        // The second byte is the function code that decides the length.
        if (buf.size() < 2)
            return 0;
        switch (buf[1]) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            // Unit, function, two words and the CRC: 1 + 1 + 4 + 2.
            return 8;
        case 15:
        case 16:
            // Byte 6 is the data's byte count, between seven bytes of header and two of CRC.
            // Writing five registers takes 9 + 10 = 19 bytes; until byte 6 is there, the length is
            // open.
            return buf.size() < 7 ? 0 : 9 + buf[6];
        default:
            return -1;
        }
    }
};

// The line between host and instrument. A host writes a request at once; with
// pacing it is on the line from its first byte for one character time per
// byte (after what the host sent before it), is taken at its end, and its
// answer follows after the 3.5-character gap and the answer delay, each byte
// written when a real line would have delivered it.
class Link {
public:
    // The descriptor is only used here; main opens and closes it.
    Link(int fd, Settings &s, Instrument &inst, Stats &stats)
        : fd_(fd),
          s_(s),
          inst_(inst),
          stats_(stats)
    {}

    void receive(const uint8_t *p, size_t n, Clock::time_point now)
    {
        for (size_t i = 0; i < n; ++i) {
            // Bytes from one read share the same now but still follow one another on a paced line,
            // each starting when the one before is through. On an idle line with 1 ms a character,
            // eight bytes end 1 to 8 ms after now.
            const auto end = paced() ? std::max(now, lastIn_) + CharTime(s_) : now;
            lastIn_ = end;
            rx_.push_back(p[i]);
            at_.push_back({now, end});
        }
        if (rx_.size() > 4096)
            eraseRx(rx_.size() - 256); // a flood of noise stays bounded
        // The time of arrival, not the end on the line: it tells whether the host has stopped
        // sending.
        lastByte_ = now;
        frames(false);
    }

    // Takes the frames whose time has come and writes the answer bytes due.
    void run(Clock::time_point now)
    {
        // The order lets one pass do everything due: leftovers become frames, frames become
        // answers, and answer bytes whose time has passed are written.
        if (!rx_.empty() && now - lastByte_ >= quiet())
            frames(true);
        // Only the front is looked at, so a frame never overtakes one sent before it.
        while (!pending_.empty() && pending_.front().end <= now) {
            const Frame f = std::move(pending_.front());
            pending_.pop_front();
            take(f);
        }
        std::vector<uint8_t> due;
        for (; !out_.empty() && out_.front().due <= now; out_.pop_front())
            due.push_back(out_.front().byte);
        if (!due.empty()) [[maybe_unused]]
            ssize_t n = ::write(fd_, due.data(), due.size());
    }

    Clock::time_point nextWake(Clock::time_point now) const
    {
        // Sleeps a second at most. A time already past is returned as it is; main raises a
        // negative wait to 0.
        auto t = now + std::chrono::seconds(1);
        if (!rx_.empty())
            t = std::min(t, lastByte_ + quiet());
        if (!pending_.empty())
            t = std::min(t, pending_.front().end);
        if (!out_.empty())
            t = std::min(t, out_.front().due);
        return t;
    }

    // A silent instrument: what is on the line in either direction is lost.
    void drop()
    {
        // Only the line is emptied. A running command goes on in the instrument and ends at its
        // time.
        rx_.clear();
        at_.clear();
        pending_.clear();
        out_.clear();
    }

    std::string statsLine(Clock::time_point now)
    {
        // Asked first, because it may end a command and so raise the count of ends and the busy
        // time printed below.
        const auto busyMs = std::chrono::duration_cast<std::chrono::milliseconds>(inst_.busyFor(now)).count();
        std::string line =
            "requests=" + std::to_string(stats_.requests) + " busy_requests=" + std::to_string(stats_.busyRequests) +
            " busy_ms=" + std::to_string(busyMs) + " collisions=" + std::to_string(stats_.collisions) +
            " min_gap_us=" + std::to_string(stats_.minGapUs) + " short_gaps=" + std::to_string(stats_.shortGaps) +
            " ends=" + std::to_string(stats_.ends) + " end_latency_us=";
        for (size_t i = 0; i < stats_.endLatencyUs.size(); ++i)
            line += (i ? "," : "") + std::to_string(stats_.endLatencyUs[i]);
        return line;
    }

    void resetStats(Clock::time_point now)
    {
        inst_.update(now); // a command whose time is up ended before the reset
        // Assigned in place, since the instrument holds a reference to the same object. Through
        // since, a command still running counts from now on.
        stats_ = Stats{};
        stats_.since = now;
    }

private:
    // came is the time of the read that delivered the byte, the same for a whole chunk. Without
    // pacing both times are equal.
    struct Stamp {
        Clock::time_point came, end; // end: the byte's end on the line
    };
    // first serves the silence, collision and latency figures; end is when the instrument takes
    // the request.
    struct Frame {
        std::vector<uint8_t> bytes;
        Clock::time_point first, end;
        bool unknown; // a function without a known length
    };
    struct Out {
        uint8_t byte;
        Clock::time_point due;
    };

    bool paced() const { return s_.baud > 0; }

    // RTU's frame end at low rates, and never less than a host's write takes.
    Clock::duration quiet() const
    {
        // At 9600 baud 8N1, 3.5 characters are only 3.6 ms, so the 20 ms hold; at 300 baud they
        // are about 117 ms and win.
        const Clock::duration q = std::chrono::milliseconds(20);
        return paced() ? std::max(q, CharTime(s_) * 7 / 2) : q;
    }

    void eraseRx(size_t n)
    {
        // The two containers run in parallel, one stamp per byte, and must shrink by the same
        // count.
        rx_.erase(rx_.begin(), rx_.begin() + long(n));
        at_.erase(at_.begin(), at_.begin() + long(n));
    }

    void queue(size_t len, bool unknown)
    {
        // Bytes and stamps are copied out before eraseRx removes them. The frame begins with the
        // first byte's arrival and ends with the last byte's end on the line.
        pending_.push_back({{rx_.begin(), rx_.begin() + long(len)}, at_.front().came, at_[len - 1].end, unknown});
        eraseRx(len);
    }

    // Whole frames, of any unit, to the queue; noise away (see Framer).
    void frames(bool quiet)
    {
        // Each pass either returns or removes at least one byte, so the loop ends. Unless the line
        // is quiet, an incomplete head waits for more bytes; a complete one with a bad CRC loses a
        // byte in either case.
        while (!rx_.empty()) {
            const long len = Framer::frameLength(rx_);
            if (len == 0 && !quiet)
                return;
            if (len <= 0) {
                // Unknown function or a stub: decide once the line is quiet.
                if (!quiet)
                    return;
                // Without a known length, the whole buffer is taken as one frame if its CRC works
                // out; four bytes are the least, unit, function and CRC. For another unit such
                // bytes are dropped one by one as noise.
                if (rx_.size() >= 4 && rx_[0] == 1 && crc16(rx_.data(), rx_.size()) == 0) {
                    queue(rx_.size(), true);
                    return;
                }
                eraseRx(1); // noise: look for a frame further on
                continue;
            }
            if (rx_.size() < size_t(len)) {
                if (!quiet)
                    return;
                eraseRx(1); // never completes: maybe noise before a frame
                continue;
            }
            if (crc16(rx_.data(), size_t(len)) != 0) {
                eraseRx(1); // noise: resynchronise on the next byte
                continue;
            }
            queue(size_t(len), false);
        }
    }

    void take(const Frame &f)
    {
        // Comes before the unit check, so frames meant for other units count in these figures too.
        if (lastAnswerEnd_) {
            if (f.first < *lastAnswerEnd_) {
                // Adds 0 or 1: overlaps count only with pacing.
                stats_.collisions += paced();
            } else if (!gapTaken_) {
                // Only the first frame after an answer measures its silence; answer() clears the
                // flag for the next one.
                gapTaken_ = true;
                const auto gap = f.first - *lastAnswerEnd_;
                const long us = long(std::chrono::duration_cast<std::chrono::microseconds>(gap).count());
                if (stats_.minGapUs < 0 || us < stats_.minGapUs)
                    stats_.minGapUs = us;
                // At 9600 baud 8N1 a character takes 1.04 ms: a gap of 0.5 ms is short, one of 2
                // ms is not.
                stats_.shortGaps += paced() && gap < CharTime(s_);
            }
        }
        if (f.bytes[0] != 1)
            return;
        ++stats_.requests;
        // Asked before handle, so a command this very request starts does not make it a busy
        // request.
        stats_.busyRequests += inst_.busy(f.end);
        // The PDU is the frame without its unit byte in front and the two CRC bytes behind, hence
        // size - 3 below: a frame of 8 bytes holds a PDU of 5.
        const uint8_t *pdu = f.bytes.data() + 1;
        answer(f.unknown ? std::vector<uint8_t>{uint8_t(pdu[0] | 0x80), 1}
                         : inst_.handle(pdu, f.bytes.size() - 3, f.end, f.first),
               f.end);
    }

    void answer(const std::vector<uint8_t> &pdu, Clock::time_point requestEnd)
    {
        std::vector<uint8_t> frame{1};
        frame.insert(frame.end(), pdu.begin(), pdu.end());
        const uint16_t crc = crc16(frame.data(), frame.size());
        // The CRC goes out low byte first, unlike the register words.
        frame.push_back(uint8_t(crc));
        frame.push_back(uint8_t(crc >> 8));
        gapTaken_ = false;
        if (!paced()) {
            [[maybe_unused]] ssize_t n = ::write(fd_, frame.data(), frame.size());
            // Taken after the write, so the silence that follows does not include the time spent
            // writing.
            lastAnswerEnd_ = Clock::now();
            return;
        }
        const auto c = CharTime(s_);
        // At 9600 baud 8N1 with a delay of 5 ms the answer starts about 8.6 ms after the request's
        // end.
        auto start = requestEnd + c * 7 / 2 + Span(s_.answerDelayMs / 1000);
        if (lastAnswerEnd_ && start < *lastAnswerEnd_)
            start = *lastAnswerEnd_; // one answer at a time on the line
        for (size_t i = 0; i < frame.size(); ++i)
            out_.push_back({frame[i], start + c * long(i + 1)});
        // Usually still ahead of the clock: take() compares new frames with it, and the next
        // answer waits for it.
        lastAnswerEnd_ = start + c * long(frame.size());
    }

    int fd_;
    Settings &s_;
    Instrument &inst_;
    Stats &stats_;
    std::vector<uint8_t> rx_;
    std::vector<Stamp> at_; // one per byte of rx_
    // lastByte_ is the last arrival and drives quiet(); lastIn_ is the end on the line of the last
    // byte received, which may lie in the future with pacing.
    Clock::time_point lastByte_{}, lastIn_{};
    // Whole frames that have arrived but whose end on the line has not yet been reached.
    std::deque<Frame> pending_;
    // Answer bytes, each with the time it is to be written.
    std::deque<Out> out_;
    std::optional<Clock::time_point> lastAnswerEnd_; // when the last answer's last byte reached the host
    bool gapTaken_ = false;                          // the silence after it is counted
};

bool parseInt(const std::string &s, long lo, long hi, int &out)
{
    char *end = nullptr;
    errno = 0;
    // Base 0 also accepts 0x10 for 16 and 010 for 8. Empty text, trailing characters, overflow
    // (through errno) and values out of range are refused, and out changes only on success, so a
    // bad value leaves the setting as it was.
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
    // Written as a negation because NaN fails every such comparison and would pass a plain v < 0;
    // the upper limit stops infinity. 0 is valid and lets commands end at once.
    if (s.empty() || *end || !(v >= 0) || v > 1000)
        return false;
    out = v;
    return true;
}

bool parseReal(const std::string &s, double lo, double hi, double &out)
{
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // Both limits are included, and the negation again refuses NaN.
    if (s.empty() || *end || !(v >= lo && v <= hi))
        return false;
    out = v;
    return true;
}

bool parseSample(const std::string &s, double &out)
{
    if (s == "off") {
        // Any value below 0 means no sample, while 0 % is a real one; hence the tests for >= 0 in
        // Instrument::update.
        out = -1;
        return true;
    }
    return parseReal(s, 0, 60, out);
}

bool parseBaud(const std::string &s, int &out)
{
    int v;
    // 0 turns pacing off; 1 to 49 are refused.
    if (!parseInt(s, 0, 4000000, v) || (v > 0 && v < 50))
        return false;
    out = v;
    return true;
}

// Data bits, parity, stop bits: 8N1, 7E2, ...
bool parseFraming(const std::string &f, Settings &s)
{
    // The size is tested first, so the three indexes exist, and nothing is stored until each
    // character has passed. 7E2 gives 7 data bits, parity E and 2 stop bits.
    if (f.size() != 3 || f[0] < '5' || f[0] > '8' || std::string("NEO").find(f[1]) == std::string::npos ||
        (f[2] != '1' && f[2] != '2'))
        return false;
    s.dataBits = f[0] - '0';
    s.parity = f[1];
    s.stopBits = f[2] - '0';
    return true;
}

// These accept -32768..32767, the others 0..65535. A temp of -50 then reads as register word
// 65486.
bool signedKey(const std::string &k) { return k == "weight" || k == "live" || k == "temp"; }

bool setValue(Settings &s, const std::string &key, const std::string &text)
{
    auto it = s.value.find(key);
    int v;
    // An unknown key ends the test before the text is parsed. Options and control lines both come
    // through here.
    if (it == s.value.end() || !parseInt(text, signedKey(key) ? -32768 : 0, signedKey(key) ? 32767 : 65535, v))
        return false;
    it->second = v;
    return true;
}

void say(const std::string &line)
{
    const std::string out = line + "\n";
    // Goes past stdio's buffer, so a reader on a pipe gets the device path and each reply at once.
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, out.data(), out.size());
}

// One control line; returns false on quit.
bool control(const std::string &line, Settings &s, Instrument &inst, Link &link)
{
    // Words that are missing stay empty, which the parsers refuse; words after the third are
    // ignored.
    std::istringstream in(line);
    std::string verb, a, b;
    in >> verb >> a >> b;
    bool ok = false;
    // A blank line gets no reply.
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
    } else if (verb == "baud") {
        ok = parseBaud(a, s.baud);
    } else if (verb == "framing") {
        ok = parseFraming(a, s);
    } else if (verb == "answer-delay") {
        ok = parseReal(a, 0, 10000, s.answerDelayMs);
    } else if (verb == "stats" && a.empty()) {
        say(link.statsLine(Clock::now()));
        return true;
    } else if (verb == "stats" && a == "reset") {
        link.resetStats(Clock::now());
        ok = true;
    } else if (verb == "get") {
        int r;
        // A register out of range leaves ok false and ends in the error reply below.
        if (parseInt(a, 0, 24, r)) {
            // As with a read over the line, a command whose time is up ends before the register is
            // shown.
            inst.update(Clock::now());
            say(std::to_string(r) + "=" + std::to_string(inst.read(r)));
            return true;
        }
    } else if (verb == "help") {
        say("commands: set KEY N, fault N, fail N, silent on|off, scale X, sample M|off, noise X, grain N, "
            "process on|off, baud N, framing F, answer-delay MS, stats, stats reset, get R, quit");
        return true;
    }
    // The parsers store only what they accept, so after an error reply the settings are as before.
    say(ok ? "ok" : "error: " + line);
    return true;
}

// Returns -1 to carry on; anything else is the exit code for main, 0 after the help text and 2 for
// a bad option or an unusable lab file.
int parseOptions(int argc, char **argv, Settings &s)
{
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // A missing value comes back as an empty string, which the parsers and the --lab-file test
        // refuse.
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
        } else if (opt == "--baud") {
            ok = parseBaud(next(), s.baud);
        } else if (opt == "--framing") {
            ok = parseFraming(next(), s);
        } else if (opt == "--answer-delay") {
            ok = parseReal(next(), 0, 10000, s.answerDelayMs);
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
            // Any key of the value map is an option by its own name: --raw 9000 sets "raw".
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
        // Appending nothing still opens the file and creates it if missing, but adds no byte.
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
    // Without this, a reader of standard output that has gone away would end the process at the
    // next line written.
    signal(SIGPIPE, SIG_IGN);

    // The signals are blocked and arrive as a readable descriptor instead, so a stop is handled in
    // the poll loop between two steps, and the terminal is closed on the way out.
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
    // A read with nothing there, or an answer no one fetches, must not hold up the loop.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Said only once the slave is open and raw, because a client may open the path as soon as it
    // reads it.
    say(path);

    Stats stats;
    stats.since = Clock::now();
    Instrument inst(settings, stats);
    Link link(master, settings, inst, stats);
    std::string pendingLine;

    bool running = true;
    while (running) {
        // poll skips an entry with a negative descriptor, which is how --no-stdin works.
        pollfd fds[3] = {{master, POLLIN, 0}, {sigFd, POLLIN, 0}, {settings.useStdin ? STDIN_FILENO : -1, POLLIN, 0}};
        // Woken to the microsecond for the next byte due, without spinning.
        const auto now = Clock::now();
        const auto wait = std::max(link.nextWake(now) - now, Clock::duration::zero());
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(wait);
        // ppoll takes nanoseconds. Whole milliseconds would be too coarse for a character at
        // 115200 baud, about 87 microseconds.
        const timespec ts{time_t(secs.count()), long(std::chrono::nanoseconds(wait - secs).count())};
        // An interrupted wait is no error: the events were set to 0 above, so the pass only does
        // what is due.
        if (::ppoll(fds, 3, &ts, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLIN) {
            uint8_t buf[512];
            const ssize_t n = ::read(master, buf, sizeof buf);
            // Bytes are read even while silent, so they are used up and not answered once the
            // silence ends.
            if (n > 0 && !settings.silent)
                link.receive(buf, size_t(n), Clock::now());
        }
        // Runs on each pass, also after a mere time-out, because waiting frames and answer bytes
        // depend on the clock. After receive, an unpaced request is answered in the same pass.
        link.run(Clock::now());
        // A closed pipe may report a hang-up without readable data; the read then returns 0 and
        // ends the loop.
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                running = false;
            } else {
                // A read need not end at a line's end: what follows the last newline waits for the
                // next one.
                pendingLine.append(buf, size_t(n));
                // Testing running here keeps lines after "quit" from being carried out.
                for (size_t eol; running && (eol = pendingLine.find('\n')) != std::string::npos;) {
                    std::string line = pendingLine.substr(0, eol);
                    pendingLine.erase(0, eol + 1);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    running = control(line, settings, inst, link);
                }
            }
        }
        // After the control lines, so "silent on" drops at once what is still queued.
        if (settings.silent)
            link.drop();
    }
    ::close(slave);
    ::close(master);
    return 0;
}
