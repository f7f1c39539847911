#pragma once
// A program folder of its own for each test, with the event log writing to
// log/ at a fixed moment so its lines can be read back.
#include "Global.h"
#include "StoreFiles.h"
#include "TestLog.h"
#include "log4me.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        program_ = dir_.path() + u'/';
        QDir(program_).mkpath(QStringLiteral("config"));
        QFile ini(program_ + QStringLiteral("config/log4me.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[log4me]\r\npath=log\r\nlevel=info\r\n");
        ini.close();
        LogSetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0), Qt::LocalTime); });
        ResetSettingsRecords();
        InitStorePaths(program_);
        EnsureFolders();
        LogStart(program_);
    }
    void TearDown() override
    {
        LogStop();
        LogSetClock({});
        ResetSettingsRecords();
    }

    // Event log lines of the test without time stamp and the log's own lines.
    QStringList LogLines() const
    {
        QStringList out;
        for (const QString &line : ReadLogFile(program_ + QStringLiteral("log/20240305.log"))) {
            const QString rest = WithoutStamp(line);
            if (!rest.contains(QStringLiteral("log4me: ")))
                out.append(rest);
        }
        return out;
    }

public:
    // Rows of a query straight from the file, columns joined by '|' (also
    // for tests that need no fixture).
    static QStringList Query(const QString &path, const char *sql)
    {
        QStringList rows;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            ADD_FAILURE() << "cannot open " << path.toStdString();
            return rows;
        }
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db);
        } else {
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList cols;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                    cols.append(t ? QString::fromUtf8(t) : QStringLiteral("<null>"));
                }
                rows.append(cols.join(u'|'));
            }
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

protected:
    static void Exec(const QString &path, const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    QString Db(const char *table) const { return StorePath(QLatin1String(table)); }

    QTemporaryDir dir_;
    QString program_;
};
