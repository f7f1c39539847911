/*
 * Writes the calibrations of grain categories to a JSON file and takes them in again in three
 * steps: ReadCalibrationFile turns bytes into grains, PreviewImport judges each grain against the
 * local catalogue, and ApplyImport saves the accepted ones. The steps pass plain structures along
 * and share no other state, and the catalogue is not written before ApplyImport. A problem with
 * the file as a whole sets one refusal for all of it, while a problem with one grain stays with
 * that grain and lets the others continue. Values travel as texts and are parsed just to check
 * them.
 */
#include "CalibrationTransfer.h"

#include "AppError.h"
#include "GrainCatalogue.h"
#include "GrainSave.h"
#include "SafeOpen.h"
#include "TextForms.h"
#include "log4me.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <cmath>
#include <limits>

namespace {

const QString kCoefficientsKind = QStringLiteral("coefficients");
const QString kInterceptKind = QStringLiteral("intercept");
const QString kNotAFile = QStringLiteral("不是校准文件");
const QString kUnnamedPanel = QStringLiteral("未命名");

// "粮种代码[4][小麦]", the start of every line about one grain.
QString GrainLabel(int code, const QString &name)
{
    return QStringLiteral("粮种代码[%1][%2]").arg(QString::number(code), name);
}

// An intercept record uses the first of its five texts, so its array gets one entry; coefficients
// get five.
QJsonArray TextsArray(const std::array<QString, 5> &texts, bool intercept)
{
    QJsonArray a;
    for (size_t i = 0; i < (intercept ? 1 : texts.size()); ++i)
        a.append(texts[i]);
    return a;
}

QJsonObject HistoryObject(const CalibrationRecord &r)
{
    const bool intercept = r.kind == CalibrationKind::Intercept;
    QJsonObject o;
    // JSON numbers are doubles here, exact for whole numbers up to 2^53; HistoryOf accepts ids up
    // to 9e15, which lies below that.
    o.insert(QStringLiteral("id"), static_cast<double>(r.id));
    o.insert(QStringLiteral("time"), r.tim);
    o.insert(QStringLiteral("kind"), intercept ? kInterceptKind : kCoefficientsKind);
    o.insert(QStringLiteral("before"), TextsArray(r.before, intercept));
    o.insert(QStringLiteral("after"), TextsArray(r.after, intercept));
    o.insert(QStringLiteral("reason"), r.reason);
    return o;
}

// A value of the file as the text the catalogue would hold: texts as they
// are, a bare number (a hand-edited file) in the general number form, and
// anything else as no number.
QString ValueText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return FormatGeneral(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// A whole number of the file in [lo, hi], or none.
std::optional<double> WholeNumber(const QJsonValue &v, double lo, double hi)
{
    // A number in quotes is not converted: "4" gives none, as do 4.5 and a value outside the
    // range.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < lo || d > hi)
        return std::nullopt;
    return d;
}

// The result always has five texts. A shorter array leaves the rest empty, so an intercept's ["0"]
// fills the first text alone; entries past the fifth are dropped, and a value that is no array
// gives five empty texts.
std::array<QString, 5> TextsOf(const QJsonValue &v)
{
    std::array<QString, 5> out;
    const QJsonArray a = v.toArray();
    for (qsizetype i = 0; i < a.size() && i < 5; ++i)
        out[static_cast<size_t>(i)] = ValueText(a.at(i));
    return out;
}

// The entries that read as history entries; others are left out, they are
// only shown.
std::vector<CalibrationRecord> HistoryOf(const QJsonValue &v, const CalibrationFileGrain &grain)
{
    std::vector<CalibrationRecord> out;
    for (const QJsonValue &e : v.toArray()) {
        // An entry that is no object becomes an empty one here, has no kind and is skipped by the
        // test below.
        const QJsonObject o = e.toObject();
        const QString kind = o.value(QStringLiteral("kind")).toString();
        if (kind != kCoefficientsKind && kind != kInterceptKind)
            continue;
        CalibrationRecord r;
        // An unusable id becomes 0 instead of dropping the entry.
        r.id = static_cast<int64_t>(WholeNumber(o.value(QStringLiteral("id")), 0, 9e15).value_or(0));
        r.tim = o.value(QStringLiteral("time")).toString();
        r.cod = grain.code.value_or(0);
        r.nam = grain.name;
        r.kind = kind == kInterceptKind ? CalibrationKind::Intercept : CalibrationKind::Coefficients;
        r.before = TextsOf(o.value(QStringLiteral("before")));
        r.after = TextsOf(o.value(QStringLiteral("after")));
        r.reason = o.value(QStringLiteral("reason")).toString();
        out.push_back(std::move(r));
    }
    return out;
}

QString Joined(const std::array<QString, 5> &texts) { return QStringList(texts.begin(), texts.end()).join(u','); }

// Why grain cannot go into category here, or empty text when it can.
QString RefusalOf(const CalibrationFileGrain &grain, const TGrainRec &here)
{
    // The caller must have checked that grain has a code; this dereference relies on it. Empty
    // text from this function in turn promises five numeric coefficients and a numeric intercept,
    // which ApplyImport builds on.
    const int code = *grain.code;
    if (!here.flag)
        return FormatText(QStringLiteral("粮种代码[%d]在本机没有对应的粮食种类，未导入"), {code});
    if (!grain.coefficients)
        return FormatText(QStringLiteral("粮种代码[%d]的校准系数不是5个数值，未导入"), {code});
    // Compares parsed values, not texts, so "0" and "0.00" both count as zero; one other value,
    // such as 0.01 in the second place, is enough to pass.
    bool allZero = true;
    for (const QString &text : *grain.coefficients) {
        double v = 0;
        if (!ParseDouble(text, &v))
            return FormatText(QStringLiteral("粮种代码[%d]的校准系数[%s]不是数值，未导入"), {code, text});
        allZero = allZero && v == 0;
    }
    // As the save refuses them: every later result would read 0.00 %.
    if (allZero)
        return FormatText(QStringLiteral("粮种代码[%d]的校准系数全为0，不是有效的校准结果，未导入"), {code});
    if (!ParseDouble(grain.intercept, nullptr))
        return FormatText(QStringLiteral("粮种代码[%d]的截距[%s]不是数值，未导入"), {code, grain.intercept});
    return {};
}

// The categories of the catalogue, each code once, in code order.
QList<TGrainRec> AllCategories()
{
    QList<TGrainRec> out;
    QSet<int> codes;
    for (const QString &name : FillCategoryNames()) {
        const int code = CategoryCodeOf(name);
        if (codes.contains(code))
            continue;
        // Marked before the row is loaded, so a code whose row is missing is not looked up a
        // second time under another name.
        codes.insert(code);
        const TGrainRec row = LoadCategoryByCode(code);
        if (row.flag)
            out << row;
    }
    return out;
}

} // namespace

// History is read from the store for each category while the document is built, so a store error
// leaves this function before there are any bytes to write.
QByteArray CalibrationFileBytes(const QList<TGrainRec> &categories, const QString &panel, const QDateTime &now)
{
    QJsonArray grains;
    for (const TGrainRec &c : categories) {
        QJsonObject g;
        g.insert(QStringLiteral("code"), c.cod);
        g.insert(QStringLiteral("name"), c.nam);
        g.insert(QStringLiteral("coefficients"), TextsArray(c.coef, false));
        g.insert(QStringLiteral("intercept"), c.intercept);
        QJsonArray history;
        for (const CalibrationRecord &r : LastCalibrationRecords(c.cod, c.nam, kCalibrationFileHistory))
            history.append(HistoryObject(r));
        g.insert(QStringLiteral("history"), history);
        grains.append(g);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), QString::fromLatin1(kCalibrationFormat));
    root.insert(QStringLiteral("version"), kCalibrationFileVersion);
    root.insert(QStringLiteral("panel"), panel);
    // With its offset: the receiving panel may keep another time zone.
    root.insert(QStringLiteral("exported"), now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate));
    root.insert(QStringLiteral("grains"), grains);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString CalibrationFileName(const QString &panel, const QDateTime &now)
{
    return QStringLiteral("%1-校准-%2.json")
        .arg(PanelFileNamePart(panel), now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

// The content is built completely in memory before a file is opened: a missing category or a
// failing store sets out.error and no file appears. Every outcome, good or bad, ends in one log
// line.
CalibrationExport ExportCalibration(const QString &folder, std::optional<int> code, const QString &panel,
                                    const QDateTime &now)
{
    CalibrationExport out;
    QByteArray bytes;
    QStringList names;
    try {
        QList<TGrainRec> categories;
        // A given code must exist, and an export of everything needs at least one category;
        // otherwise the error text set here skips both the building and the writing below.
        if (code) {
            const TGrainRec row = LoadCategoryByCode(*code);
            if (!row.flag)
                out.error = FormatText(QStringLiteral("粮种代码[%d]没有对应的粮食种类，未导出！"), {*code});
            else
                categories << row;
        } else {
            categories = AllCategories();
            if (categories.isEmpty())
                out.error = QStringLiteral("没有粮食种类，未导出！");
        }
        for (const TGrainRec &c : categories)
            names << c.nam;
        if (out.error.isEmpty())
            bytes = CalibrationFileBytes(categories, panel, now);
    } catch (const AppError &e) {
        out.error = FormatText(QStringLiteral("读取粮种信息失败（%s），未导出！"), {e.message()});
    }
    if (out.error.isEmpty()) {
        const QString path = QDir(folder).filePath(CalibrationFileName(panel, now));
        QString written, error;
        if (WriteNumberedNewFile(path, bytes, &written, &error)) {
            out.ok = true;
            // The path reported back by the writer is kept, not the requested one, since the two
            // can differ when the name is already taken.
            out.path = written;
        } else
            out.error = FormatText(QStringLiteral("校准文件写入失败（%s），未导出！"), {error});
    }
    if (out.ok)
        LogInfo(FormatText(QStringLiteral("校准导出：[%s]的校准写入[%s]."), {names.join(u','), out.path}));
    else
        LogError(FormatText(QStringLiteral("校准导出：%s"), {out.error}));
    return out;
}

CalibrationImport ReadCalibrationFile(const QByteArray &bytes)
{
    CalibrationImport out;
    if (bytes.size() > kCalibrationFileMaxBytes) {
        out.refusal = QStringLiteral("文件超过1 MB，不是校准文件");
        return out;
    }
    // A file saved again by a Windows editor may start with a byte-order mark.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Safe before the error check: a document that failed to parse, or holds an array, yields an
    // empty object, which then fails the format test.
    const QJsonObject root = doc.object();
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        root.value(QStringLiteral("format")).toString() != QLatin1String(kCalibrationFormat)) {
        out.refusal = kNotAFile;
        return out;
    }
    // A version such as 0, 1.5 or "1" in quotes means the file is not recognised at all; a whole
    // number above the known version gets its own message below, so the operator can tell the two
    // apart.
    const auto version = WholeNumber(root.value(QStringLiteral("version")), 1, 1e9);
    if (!version) {
        out.refusal = kNotAFile;
        return out;
    }
    if (*version > kCalibrationFileVersion) {
        out.refusal = QStringLiteral("校准文件版本较新，无法导入");
        return out;
    }
    const QJsonArray grains = root.value(QStringLiteral("grains")).toArray();
    if (grains.isEmpty()) {
        out.refusal = QStringLiteral("校准文件中没有粮种，无法导入");
        return out;
    }
    out.panel = root.value(QStringLiteral("panel")).toString();
    out.exported = root.value(QStringLiteral("exported")).toString();
    constexpr double kIntMax = std::numeric_limits<int>::max();
    for (const QJsonValue &v : grains) {
        const QJsonObject o = v.toObject();
        CalibrationFileGrain g;
        // The range is that of int, -2147483648 to 2147483647, so the cast below cannot overflow.
        // Without a usable code the grain is still kept, and PreviewImport refuses it by its
        // position.
        if (const auto code = WholeNumber(o.value(QStringLiteral("code")), -kIntMax - 1, kIntMax))
            g.code = static_cast<int>(*code);
        g.name = o.value(QStringLiteral("name")).toString();
        const QJsonValue coefficients = o.value(QStringLiteral("coefficients"));
        // Four or six values leave the coefficients unset, which refuses this grain later but not
        // the file. The size has to be tested here because TextsOf would pad or cut the array to
        // five.
        if (coefficients.isArray() && coefficients.toArray().size() == 5)
            g.coefficients = TextsOf(coefficients);
        g.intercept = ValueText(o.value(QStringLiteral("intercept")));
        // Comes last because HistoryOf copies the code and name already set in g into each record.
        g.history = HistoryOf(o.value(QStringLiteral("history")), g);
        out.grains << g;
    }
    return out;
}

ImportPreview PreviewImport(const CalibrationImport &file)
{
    ImportPreview out;
    out.panel = file.panel;
    QSet<int> seen;
    int index = 0;
    for (const CalibrationFileGrain &g : file.grains) {
        // Counts refused grains too, so the number in the message is the grain's place in the
        // file, starting at 1.
        ++index;
        ImportPreviewGrain p;
        p.file = g;
        if (!g.code) {
            p.refusal = FormatText(QStringLiteral("文件中第%d个粮种没有粮种代码，未导入"), {index});
        } else if (seen.contains(*g.code)) {
            // Which of the two was meant cannot be told: the first one counts.
            p.refusal = FormatText(QStringLiteral("粮种代码[%d]在文件中重复，未导入"), {*g.code});
        } else {
            // The code is taken even when the grain is refused just below: a later grain with the
            // same code does not step in for a faulty first one.
            seen.insert(*g.code);
            p.here = LoadCategoryByCode(*g.code);
            p.refusal = RefusalOf(g, p.here);
            if (p.refusal.isEmpty()) {
                // Texts are compared, not numbers: "0.010" against a stored "0.01" counts as a
                // change. Refused grains keep both flags false.
                p.coefficientsChange = *g.coefficients != p.here.coef;
                p.interceptChange = g.intercept != p.here.intercept;
            }
        }
        out.grains << p;
    }
    return out;
}

QStringList PreviewLines(const ImportPreview &preview)
{
    QStringList lines;
    for (const ImportPreviewGrain &p : preview.grains) {
        if (!p.refusal.isEmpty()) {
            lines << p.refusal;
            continue;
        }
        QString line = GrainLabel(p.here.cod, p.here.nam);
        // Grains are matched by code alone; a differing name does not refuse the grain, it is only
        // pointed out to the operator.
        if (p.file.name != p.here.nam)
            line += QStringLiteral("（文件中为[%1]）").arg(p.file.name);
        QStringList changes;
        if (p.coefficientsChange)
            changes << QStringLiteral("校准系数 %1 → %2").arg(Joined(p.here.coef), Joined(*p.file.coefficients));
        if (p.interceptChange)
            changes << QStringLiteral("截距 %1 → %2").arg(p.here.intercept, p.file.intercept);
        line += changes.isEmpty() ? QStringLiteral("：与本机相同，无需导入") : u'：' + changes.join(u'；');
        lines << line;
    }
    return lines;
}

// Each grain has its own try block, so a store error in one becomes part of its line and the loop
// goes on. The coefficients and the intercept are two separate saves, and one can succeed while
// the other fails; the line then names both results.
QStringList ApplyImport(const ImportPreview &preview)
{
    QStringList lines;
    // A file without a panel name still says where the values came from.
    const QString reason =
        QStringLiteral("导入自 ") + (preview.panel.trimmed().isEmpty() ? kUnnamedPanel : preview.panel);
    LogInfo(FormatText(QStringLiteral("校准导入：导入自[%s]."), {preview.panel}));
    for (const ImportPreviewGrain &p : preview.grains) {
        if (!p.refusal.isEmpty()) {
            lines << p.refusal;
            LogError(FormatText(QStringLiteral("校准导入：%s"), {p.refusal}));
            continue;
        }
        // An empty refusal guarantees that the code and the coefficients are set, so they are
        // dereferenced here and below without another test.
        const int code = *p.file.code;
        QString label = GrainLabel(code, p.here.nam);
        QStringList done, problems;
        // Names the step in progress for the catch below and must be moved on before each step. If
        // the intercept save throws after the coefficients went in, the line reads
        // "已导入校准系数；截距导入失败（…）".
        const char *failing = "读取粮种信息";
        try {
            // What is stored now decides what changes: the store may have
            // moved on since the preview.
            const TGrainRec category = LoadCategoryByCode(code);
            failing = "校准系数导入";
            if (!category.flag) {
                problems << QStringLiteral("本机已没有这个粮食种类");
            } else {
                label = GrainLabel(code, category.nam);
                CalibrationRecord record;
                record.reason = reason;
                if (*p.file.coefficients != category.coef) {
                    const GrainRowSave s = SaveRowCoefficients(category, *p.file.coefficients, record);
                    (s.saved ? done : problems) << (s.saved ? QStringLiteral("校准系数") : s.line);
                    // Independent of saved: the values can be stored while their history entry has
                    // a problem. The line then says 已导入 and carries the problem text as well.
                    if (s.history)
                        problems << s.history->text;
                }
                failing = "截距导入";
                // Compared with the category loaded at the start of this grain; the coefficient
                // save above does not reload it.
                if (p.file.intercept != category.intercept) {
                    const GrainRowSave s = SaveRowIntercept(category, p.file.intercept, record);
                    (s.saved ? done : problems) << (s.saved ? QStringLiteral("截距") : s.line);
                    if (s.history)
                        problems << s.history->text;
                }
            }
        } catch (const AppError &e) {
            problems << FormatText(QStringLiteral("%s失败（%s）"), {QString::fromUtf8(failing), e.message()});
        }
        // Three cases: something was saved, nothing differed, or nothing was saved because of
        // problems. Problems are appended in each case where there are any, so a partial import
        // shows both parts.
        QString line = label + u'：';
        if (!done.isEmpty())
            line += QStringLiteral("已导入") + done.join(QStringLiteral("和"));
        else if (problems.isEmpty())
            line += QStringLiteral("与本机相同，未改动");
        else
            line += QStringLiteral("未导入");
        if (!problems.isEmpty())
            line += u'；' + problems.join(u'；');
        lines << line;
        // A partly imported grain has problems and is therefore logged as an error, even though
        // some of its values are stored.
        if (problems.isEmpty())
            LogInfo(FormatText(QStringLiteral("校准导入：%s"), {line}));
        else
            LogError(FormatText(QStringLiteral("校准导入：%s"), {line}));
    }
    return lines;
}
