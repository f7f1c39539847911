#pragma once
// A backlog in the outbox at once (one transaction), as a panel leaves it
// after a long broker outage: count automatic results with seq 1..count.
#include "ResultPayload.h"
#include "SqliteDb.h"
#include "StoreFiles.h"

#include <QDateTime>

inline void FillOutbox(int count, const QString &panel)
{
    SqliteDb db(StorePath(QStringLiteral("data")));
    SqliteTransaction tx(db);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 1; i <= count; ++i) {
        MeasuredResult r;
        r.time = QDateTime::currentDateTime();
        r.grainCode = 1 + i % 4;
        r.grainName = QStringLiteral("小麦");
        r.moisture = 12.34;
        r.raw = 1234;
        r.temperature = 25.3;
        r.humidity = 60.5;
        SqliteStatement s(db, QStringLiteral("INSERT INTO [outbox] ([seq], [created], [payload]) VALUES (?, ?, ?);"));
        s.bind(1, int64_t{i}).bind(2, int64_t{now}).bind(3, QString::fromUtf8(ResultPayload(i, panel, r))).run();
    }
    tx.commit();
}
