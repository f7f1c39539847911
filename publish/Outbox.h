#pragma once
// The outbox of the plant publisher: table outbox beside the sample rows in
// data/data.db (made with the other tables at start). A result is written here with its seq before it is
// published and deleted once the broker acknowledged it. seq comes from
// SQLite's AUTOINCREMENT, so it never repeats and grows by one per result
// across restarts, also after every row was sent and deleted. Only the
// broker's acknowledgement removes a row: no age limit, since a clock set
// forward would otherwise throw away results never sent.
// UI thread only, like every other access to data.db (the store sets no
// busy time-out, so a second writer thread could make a sample insert fail).
#include <QByteArray>
#include <QList>
#include <functional>

struct OutboxItem {
    qint64 seq = 0;
    QByteArray payload;
};

struct OutboxBounds {
    qint64 count = 0;
    qint64 firstSeq = 0; // 0 when empty
    qint64 lastSeq = 0;  // the last seq ever given, 0 before the first
};

// In one transaction: the next seq, payload(seq), the row. Returns the seq.
qint64 AppendOutbox(const std::function<QByteArray(qint64 seq)> &payload, qint64 createdEpochSeconds);
// Up to limit rows with a seq above afterSeq, in seq order.
QList<OutboxItem> ReadOutbox(qint64 afterSeq, int limit);
// Deletes the rows up to and including seq; returns how many.
qint64 DeleteOutboxThrough(qint64 seq);
OutboxBounds ReadOutboxBounds();
