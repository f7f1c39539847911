// The simulator's process mode against the program's own first-run catalogue
// and moisture arithmetic: the meter reads the lab value plus the bias, the
// readings move, the lab lines keep to their noise and the seed repeats a run.
#include "GrainCatalogue.h"
#include "MoistureCalc.h"
#include "Process.h"
#include "SimProcess.h"
#include "StoreFixture.h"
#include "TextForms.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <modbus.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <set>

namespace {

// One row of the lab file. Two runs of the same seed may differ in their times, so comparisons
// between runs go by text.
struct LabLine {
    QString time;
    int code = 0;
    double lab = 0;
    QString text; // the line without its time
};

// A file that cannot be opened gives an empty list, which a caller sees as no lines yet. A
// malformed row fails the test and is left out, so callers check the count before they index.
QList<LabLine> ReadLabLines(const QString &path)
{
    QFile f(path);
    QList<LabLine> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        const QStringList cells = QString::fromUtf8(raw).split(u',');
        // EXPECT and not ASSERT: a fatal assertion returns without a value and does not compile in
        // this function.
        EXPECT_EQ(cells.size(), 3) << raw.toStdString();
        if (cells.size() != 3)
            continue;
        LabLine l;
        l.time = cells[0];
        l.code = cells[1].toInt();
        EXPECT_TRUE(ParseDouble(cells[2], &l.lab)) << raw.toStdString();
        EXPECT_EQ(cells[2].indexOf(u'.'), cells[2].size() - 3) << "two decimals: " << raw.toStdString();
        l.text = cells[1] + u',' + cells[2];
        out.append(l);
    }
    return out;
}

// The simulator with a master on its terminal that measures and changes grain.
class Meter {
public:
    explicit Meter(const SimProcess::Args &args)
        : sim(args)
    {
        // Needs the simulator already running, which sim being initialised first ensures. Failure
        // throws, because fatal assertions cannot be used in a constructor.
        ctx_ = modbus_new_rtu(sim.Pty().c_str(), SimBaud(), 'N', 8, 1);
        if (!ctx_ || modbus_connect(ctx_) != 0)
            throw std::runtime_error("no master on the simulator's terminal");
        modbus_set_slave(ctx_, 1);
    }
    ~Meter()
    {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    // The raw reading of one measurement; -1 when it did not end well.
    int Measure() { return Run(2, 0) ? Register(10) : -1; }
    bool Grain(int code) { return Run(5, uint16_t(code)); }
    QList<int> Measure(int n)
    {
        QList<int> raws;
        for (int i = 0; i < n; ++i)
            raws.append(Measure());
        return raws;
    }

    SimProcess sim;

private:
    bool Run(uint16_t cmd, uint16_t a)
    {
        // The words go to registers 0 to 4: command, argument, a time of 1 s, 0 and a new sequence
        // number. The instrument repeats that number in register 6 when the command has finished.
        const uint16_t words[5] = {cmd, a, 1, 0, ++seq_};
        if (modbus_write_registers(ctx_, 0, 5, words) != 5)
            return false;
        uint16_t st[2] = {1, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // State 1 is busy, so the loop goes on; a failed read is also tried again until the 5 s
        // are over. State 2 with this command's number is success, and any other end, or the
        // number of an earlier command, returns false.
        while (std::chrono::steady_clock::now() < end)
            if (modbus_read_registers(ctx_, 5, 2, st) == 2 && st[0] != 1)
                return st[0] == 2 && st[1] == seq_;
        return false;
    }
    int Register(int r)
    {
        uint16_t v = 0;
        return modbus_read_registers(ctx_, r, 1, &v) == 1 ? int(v) : -1;
    }

    modbus_t *ctx_ = nullptr;
    uint16_t seq_ = 0;
};

class ProcessMode : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        CreateMissingStores(); // the first-run catalogue
        ASSERT_TRUE(files_.isValid());
    }
    std::string File(const char *name) const { return (files_.path() + u'/' + QLatin1String(name)).toStdString(); }
    // The moisture the program computes from raw for code, as automatic mode does.
    static double ProgramMoisture(int code, int raw)
    {
        const MoistureResult m = ComputeMoisture(LoadCategoryByCode(code), uint16_t(raw));
        EXPECT_TRUE(m.valid);
        return m.moisture;
    }

    QTemporaryDir files_;
};

TEST_F(ProcessMode, FirstRunCurvesAreTheProgramsOwn)
{
    std::set<int> codes;
    for (const QString &name : FillCategoryNames()) {
        const TGrainRec g = LoadCategoryByCode(CategoryCodeOf(name));
        codes.insert(g.cod);
        const FirstRunCurve &k = FirstRunCurveOf(g.cod);
        ASSERT_EQ(k.code, g.cod) << "no first-run curve for code " << g.cod;
        for (int i = 0; i < 5; ++i) {
            double c = 0;
            ASSERT_TRUE(ParseDouble(g.coef[i], &c));
            EXPECT_EQ(c, k.coef[i]) << "code " << g.cod << ", coefficient " << i + 1;
        }
        double b = 0;
        ASSERT_TRUE(ParseDouble(g.intercept, &b));
        EXPECT_EQ(b, k.intercept) << "code " << g.cod;
    }
    std::set<int> embedded;
    for (const FirstRunCurve &k : kFirstRunCurves)
        embedded.insert(k.code);
    // Equality works in both directions: a grain without a curve and a curve without a grain both
    // fail.
    EXPECT_EQ(codes, embedded);
}

TEST_F(ProcessMode, MeterReadsTheLabValuePlusTheBiasAndMoves)
{
    const std::string lab = File("new/lab.csv");
    ASSERT_EQ(mkdir(File("new").c_str(), 0755), 0);
    // Both noises are zero, so the bias and rounding are all that separates meter and lab. The lab
    // file does not exist yet, but its directory does.
    Meter m({"--scale", "0.01", "--process", "--seed", "7", "--noise", "0", "--lab-noise", "0", "--bias", "0.23",
             "--lab-file", lab});
    const QList<int> wheat = m.Measure(10);
    ASSERT_TRUE(m.Grain(2));
    const QList<int> corn = m.Measure(4);
    const QList<LabLine> lines = ReadLabLines(QString::fromStdString(lab));
    ASSERT_EQ(lines.size(), 14);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 14; ++i) {
        const LabLine &l = lines[i];
        // Readings and lab lines pair up by order: 0 to 9 are wheat, 10 to 13 corn. The grain
        // change writes no line, and code 4 applies before any change.
        const int raw = i < 10 ? wheat[i] : corn[i - 10];
        EXPECT_EQ(l.code, i < 10 ? 4 : 2);
        // Half a count of the first-run curve (0.01 % a count).
        EXPECT_NEAR(ProgramMoisture(l.code, raw) - l.lab, 0.23, 0.005 + 1e-9) << i;
        EXPECT_GE(l.lab, 12);
        EXPECT_LE(l.lab, 16);
        const QDateTime t = QDateTime::fromString(l.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        EXPECT_LE(std::abs(t.secsTo(now)), 30) << l.time.toStdString();
    }
    // The outlet moves from one measurement to the next, by small steps.
    const std::set<int> distinct(wheat.begin(), wheat.end());
    EXPECT_GE(distinct.size(), 6u);
    for (int i = 1; i < 10; ++i)
        EXPECT_LE(std::abs(wheat[i] - wheat[i - 1]), 40) << i;
}

TEST_F(ProcessMode, SameSeedSameValuesAndTheLabKeepsToItsNoise)
{
    struct Run {
        QList<int> raws;
        QList<LabLine> lines;
    };
    // Each call starts a simulator of its own with its own file. The rows are read while it still
    // runs, so a row has to be in the file by the time its measurement ends.
    auto run = [&](const char *seed, const char *noise, const char *labNoise, const char *file) {
        Meter m({"--scale", "0.01", "--process", "--seed", seed, "--noise", noise, "--lab-noise", labNoise,
                 "--lab-file", File(file)});
        Run r;
        r.raws = m.Measure(12);
        r.lines = ReadLabLines(QString::fromStdString(File(file)));
        EXPECT_EQ(r.lines.size(), 12) << file;
        return r;
    };
    // The reference has the same seed but no noise, so what separates noisy from it is the noise
    // alone. This needs the noise to leave the seeded course of the grain untouched.
    const Run truth = run("5", "0", "0", "a.csv");
    const Run noisy = run("5", "3", "0.1", "b.csv");
    const Run again = run("5", "3", "0.1", "c.csv");
    const Run other = run("6", "0", "0", "d.csv");
    ASSERT_TRUE(truth.lines.size() == 12 && noisy.lines.size() == 12 && again.lines.size() == 12 &&
                other.lines.size() == 12);
    int labMoved = 0, rawMoved = 0, otherDiffers = 0;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(again.raws[i], noisy.raws[i]) << i;
        EXPECT_EQ(again.lines[i].text, noisy.lines[i].text) << i;
        // Five standard deviations: the lab's 0.1 %, the meter's 3 counts.
        EXPECT_LE(std::abs(noisy.lines[i].lab - truth.lines[i].lab), 0.5) << i;
        EXPECT_LE(std::abs(noisy.raws[i] - truth.raws[i]), 15) << i;
        labMoved += noisy.lines[i].lab != truth.lines[i].lab;
        rawMoved += noisy.raws[i] != truth.raws[i];
        otherDiffers += other.lines[i].text != truth.lines[i].text;
    }
    // Half of the 12 is enough: rounding to two decimals or whole counts can hide a small
    // deviation.
    EXPECT_GE(labMoved, 6);
    EXPECT_GE(rawMoved, 6);
    EXPECT_GE(otherDiffers, 6);
}

TEST_F(ProcessMode, SwitchedByItsLineAfterALoadedSample)
{
    const std::string lab = File("lab.csv");
    Meter m({"--scale", "0.01", "--noise", "0", "--lab-file", lab});
    auto lines = [&] { return ReadLabLines(QString::fromStdString(lab)).size(); };
    EXPECT_EQ(m.Measure(), 12000);
    EXPECT_EQ(lines(), 0);
    ASSERT_EQ(m.sim.Send("process on"), "ok");
    const int raw = m.Measure();
    // 16 % plus 0.2 % is 16.2 %, or 1620 counts at 0.01 % each; the lower limit of 1200 leaves the
    // bias out.
    EXPECT_GE(raw, 1200); // 12..16 % and a bias of 0.2 %
    EXPECT_LE(raw, 1620);
    EXPECT_EQ(lines(), 1);
    // A sample on the bench goes before the outlet, and no lab line comes.
    ASSERT_EQ(m.sim.Send("sample 14"), "ok");
    // Lies outside the 1200 to 1620 of the outlet, so the two sources cannot be confused.
    EXPECT_EQ(m.Measure(), 2693);
    EXPECT_EQ(lines(), 1);
    ASSERT_EQ(m.sim.Send("sample off"), "ok");
    ASSERT_EQ(m.sim.Send("process off"), "ok");
    EXPECT_EQ(m.Measure(), 12000);
    EXPECT_EQ(lines(), 1);
    EXPECT_EQ(m.sim.Send("process maybe").rfind("error:", 0), 0u);
}

TEST_F(ProcessMode, LabFileIsAppendedNeverThroughALinkOrIntoAPipe)
{
    const std::string kept = File("kept.csv");
    {
        QFile f(QString::fromStdString(kept));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("2026-12-18 09:00:00,4,13.50\n");
    }
    {
        // The inner scope ends the simulator before the file is read. Two rows afterwards, the old
        // one first, show that it appended and did not overwrite.
        Meter m({"--scale", "0.01", "--process", "--lab-file", kept});
        ASSERT_GT(m.Measure(), 0);
    }
    const QList<LabLine> lines = ReadLabLines(QString::fromStdString(kept));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].time, QStringLiteral("2026-12-18 09:00:00"));

    ASSERT_EQ(symlink(kept.c_str(), File("link.csv").c_str()), 0);
    // Opening a pipe for writing normally blocks until someone reads it, so the simulator has to
    // refuse it instead of hanging at the start.
    ASSERT_EQ(mkfifo(File("pipe.csv").c_str(), 0644), 0);
    // The empty name makes the path of the temporary directory itself. The link leads to kept.csv,
    // whose row count is checked once more at the end.
    for (const char *bad : {"link.csv", "pipe.csv", ""}) {
        const std::string cmd = std::string(HUMITRO_SIM) + " --process --lab-file " + File(bad) + " </dev/null 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        // Read to the end before pclose, so that the simulator cannot block on a full pipe; 2>&1
        // brings its error message into out.
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        EXPECT_EQ(WEXITSTATUS(pclose(p)), 2) << bad;
        EXPECT_NE(out.find("lab file"), std::string::npos) << out;
    }
    EXPECT_EQ(ReadLabLines(QString::fromStdString(kept)).size(), 2);
}

} // namespace
