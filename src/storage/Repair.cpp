/*
 * Rebuilds a table's files from whatever survives on disk. The schema comes from the first
 * readable header copy in the data file, else from the index file, else from the blob file header.
 * The row log is then replayed: the last intact version of each row wins, and damaged stretches
 * are skipped by scanning for the next intact record. Surviving rows and their blobs are written
 * to fresh .rdat, .rblb and .ridx files beside the old ones, and a .rswap marker is written before
 * settleRepairFiles swaps them in. Progress runs 0–40 while the log is read, 40–95 while rows are
 * written, and 100 at the end.
 */
#include "storage/Repair.h"

#include "storage/Store.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unistd.h>

namespace orv::storage {

using namespace detail;

namespace {

// Little-endian, like Reader::u32, but read straight from the log buffer with no bounds check, so
// callers make sure 4 bytes remain.
quint32 u32At(const char* p)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

// The schema from the index file, when the headers are lost, and the row ids
// it knew (as many as its pages still give).
bool schemaFromSnapshot(const QString& path, HeaderInfo* h, quint64* nextRowId, qint64* nextAutoInc,
                        std::vector<quint64>* rowIds)
{
    // Returns false only when the index file cannot be opened. A page error while listing the row
    // map ends the list early but keeps the ids already found, and map keys that do not parse are
    // skipped.
    IndexFile f;
    try {
        f.open(path, path);
    } catch (const EngineError&) {
        return false;
    }
    *nextRowId = f.state().nextRowId;
    *nextAutoInc = f.state().nextAutoInc;
    h->generation = f.state().generation;
    h->schema = f.schema();
    if (!f.roots().empty()) {
        const IndexTree map(&f, f.roots().front(), path);
        try {
            for (size_t p = 0; p < map.size(); ++p) {
                RowLoc l;
                if (parseRowMapKey(map.at(p), &l))
                    rowIds->push_back(l.rowId);
            }
        } catch (const EngineError&) {
        }
    }
    return true;
}

} // namespace

RepairReport repairTable(const QString& folder, const QString& fileName, const RepairProgress& progress)
{
    auto report = [&](quint16 p) {
        if (progress)
            progress(p);
    };
    TablePaths paths = tablePaths(folder, fileName);
    // Only the current process is checked here; openLocked locks the data file.
    if (Store::isOpenInProcess(paths))
        throw EngineError(code::TableLocked, QStringLiteral("La tabella %1 è in uso.").arg(fileName));
    File dat;
    openLocked(dat, paths);
    report(0);
    RepairReport rep;

    // 1. The schema, from the first copy that survives.
    HeaderInfo h;
    quint64 snapRowId = 1;
    qint64 snapAutoInc = 1;
    bool found = false;
    QByteArray block(kHeaderBlock, Qt::Uninitialized);
    // The two header copies sit at offsets 0 and kHeaderBlock. The first that decodes wins, and
    // each damaged copy adds a note.
    for (int copy = 0; copy < 2 && !found; ++copy) {
        if (dat.readAt(copy * kHeaderBlock, block.data(), kHeaderBlock) != kHeaderBlock)
            continue;
        try {
            h = decodeHeaderBlock(kDatMagic, block, fileName);
            found = true;
        } catch (const EngineError&) {
            rep.notes << QStringLiteral("Copia %1 dell'intestazione danneggiata.").arg(copy + 1);
        }
    }
    HeaderInfo fromIdx;
    std::vector<quint64> snapRows;
    const bool idxOk = schemaFromSnapshot(paths.idx, &fromIdx, &snapRowId, &snapAutoInc, &snapRows);
    if (!found && idxOk) {
        h = fromIdx;
        found = true;
    }
    File oldBlb;
    const bool haveBlb = oldBlb.open(paths.blb, false, fileName);
    qint64 oldBlbSize = 0;
    if (haveBlb) {
        try {
            oldBlbSize = oldBlb.size();
        } catch (const EngineError&) {
            // Unreadable: every blob is lost, the rows are kept.
        }
    }
    if (!found && haveBlb && oldBlb.readAt(0, block.data(), kHeaderBlock) == kHeaderBlock) {
        try {
            h = decodeHeaderBlock(kBlbMagic, block, fileName);
            found = true;
        } catch (const EngineError&) {
        }
    }
    if (!found)
        throw EngineError(code::HeaderCorrupt, QStringLiteral("Tabella %1 irreparabile: nessuna copia della struttura è leggibile.").arg(fileName));
    // The index file's counters are trusted only when its generation matches the header in use;
    // otherwise they may belong to other contents.
    if (idxOk && fromIdx.generation == h.generation) {
        h.rowIdFloor = std::max(h.rowIdFloor, snapRowId);
        h.autoIncFloor = std::max(h.autoIncFloor, snapAutoInc);
    }
    const Schema& s = h.schema;

    // 2. The row log: the last intact version of each row wins.
    const qint64 datSize = dat.size();
    QByteArray log;
    if (datSize > kDataStart) {
        log.resize(datSize - kDataStart);
        if (dat.readAt(kDataStart, log.data(), log.size()) != log.size())
            throw EngineError(code::ReadFailed, QStringLiteral("Errore di lettura da %1.").arg(fileName));
    }
    const char* p = log.constData();
    const qint64 n = log.size();
    // The checks run in an order that keeps every read inside the buffer: room for a header, a
    // valid header, room for the payload, then the CRC.
    auto intactAt = [&](qint64 at, RecordHeader* rh) {
        return n - at >= kRecordHeader && parseRecordHeader(p + at, rh) && n - at - kRecordHeader >= qint64(rh->len)
            && recordCrcOk(p + at, p + at + kRecordHeader, rh->len);
    };
    std::map<quint64, Values> live;
    std::set<quint64> deleted;
    qint64 at = 0;
    int lastPercent = 0;
    while (at < n) {
        RecordHeader rh;
        // After damage the scan moves one byte at a time to the next intact record. A damaged
        // stretch counts as one dropped row: damage at 100 with the next intact record at 160 adds
        // 1 and resumes at 160. If nothing intact follows, the rest is a torn tail, noted but not
        // counted.
        if (!intactAt(at, &rh)) {
            qint64 k = at + 1;
            RecordHeader h2;
            while (k + kRecordHeader <= n && !(u32At(p + k) == kRecordMagic && intactAt(k, &h2)))
                ++k;
            if (k + kRecordHeader > n) {
                rep.notes << QStringLiteral("Coda del file dei dati incompleta alla posizione %1, scartata.").arg(kDataStart + at);
                break;
            }
            ++rep.rowsDropped;
            rep.notes << QStringLiteral("Record danneggiato alla posizione %1, scartato.").arg(kDataStart + at);
            at = k;
            continue;
        }
        const char* payload = p + at + kRecordHeader;
        if (rh.kind == RowRecord) {
            quint64 id = 0;
            Values v;
            if (decodeRowPayload(s, payload, rh.len, &id, &v)) {
                // Later versions overwrite earlier ones in `live`. The floors move past every id
                // and auto-increment value seen: row id 7 makes rowIdFloor at least 8.
                h.rowIdFloor = std::max(h.rowIdFloor, id + 1);
                for (int f = 0; f < s.fields.size(); ++f)
                    if (s.fields[f].type == FieldType::AutoInc && !v[size_t(f)].null)
                        h.autoIncFloor = std::max(h.autoIncFloor, v[size_t(f)].i + 1);
                live[id] = std::move(v);
            } else {
                ++rep.rowsDropped;
                rep.notes << QStringLiteral("Record non decodificabile alla posizione %1, scartato.").arg(kDataStart + at);
            }
        } else if (rh.len == 8) {
            quint64 id = 0;
            for (int i = 7; i >= 0; --i)
                id = (id << 8) | quint8(payload[i]);
            live.erase(id);
            deleted.insert(id);
            h.rowIdFloor = std::max(h.rowIdFloor, id + 1);
        }
        at += kRecordHeader + rh.len;
        const int percent = int(at * 40 / std::max<qint64>(n, 1));
        if (percent > lastPercent) {
            lastPercent = percent;
            report(quint16(percent));
        }
    }

    // Rows the index file knew that the log no longer holds (a cut log).
    if (idxOk && fromIdx.generation == h.generation) {
        qint64 missing = 0;
        for (quint64 id : snapRows)
            if (!live.count(id) && !deleted.count(id))
                ++missing;
        rep.rowsDropped = std::max(rep.rowsDropped, missing);
    }

    // 3. Fresh files beside the old ones: blobs first, then rows, then indexes.
    h.generation = newGeneration();
    const QString rdat = paths.base + QStringLiteral(".rdat");
    const QString rblb = paths.base + QStringLiteral(".rblb");
    const QString ridx = paths.base + QStringLiteral(".ridx");
    const QString marker = paths.base + QStringLiteral(".rswap");
    // The blob file goes under a fresh name and becomes .rblb once whole.
    SafeFile blbOut(rblb, 0644);
    if (!blbOut.open())
        throw EngineError(code::WriteFailed, QStringLiteral("Errore di scrittura su %1: %2.").arg(fileName, blbOut.errorString()));
    File newBlb;
    // File gets its own duplicate descriptor, so closing it below leaves SafeFile's handle for
    // commit().
    newBlb.adopt(::dup(blbOut.handle()), fileName);
    const QByteArray blbHeader = encodeHeaderBlock(kBlbMagic, h);
    newBlb.writeAt(0, blbHeader.constData(), blbHeader.size());
    // Blobs are appended after the header area, from kBlobStart.
    qint64 blbEnd = kBlobStart;
    QByteArray chunk(kChunkHeader + kMaxChunk, Qt::Uninitialized);

    QByteArray datBytes = encodeHeaderBlock(kDatMagic, h);
    // Two header copies, matching the two that step 1 tries. Row offsets count from the start of
    // the file, headers included.
    datBytes += datBytes;
    std::vector<RowLoc> rows;
    std::vector<std::vector<std::string>> indexes(size_t(s.indexCount()));
    qint64 lastRecord = 0;
    quint32 lastCrc = 0;
    size_t done = 0;
    for (auto& [id, v] : live) {
        for (int f = 0; f < s.fields.size(); ++f) {
            Value& b = v[size_t(f)];
            if (s.fields[f].type != FieldType::Blob || b.null || b.blobLen == 0)
                continue;
            const qint64 start = blbEnd;
            qint64 written = 0;
            quint32 seq = 0;
            const quint64 total = b.blobLen;
            try {
                if (!haveBlb)
                    throw EngineError(code::BlobBlockCorrupt, QStringLiteral("file dei dati blob mancante"));
                readBlobChain(oldBlb, oldBlbSize, b, fileName, [&](const char* data, qint64 len) {
                    std::memcpy(chunk.data() + kChunkHeader, data, size_t(len));
                    const bool last = quint64(written + len) == total;
                    // Chunk headers sit between the data: with chunks of 100 bytes from S, the
                    // second goes at S + 100 + kChunkHeader and the blob ends at S + 200 +
                    // 2·kChunkHeader.
                    writeBlobChunk(newBlb, start + written + qint64(seq) * kChunkHeader, quint64(start), seq, last,
                                   chunk.data(), quint32(len));
                    written += len;
                    ++seq;
                });
                blbEnd = start + written + qint64(seq) * kChunkHeader;
                b.blobOff = quint64(start);
                ++rep.blobsKept;
            } catch (const EngineError& e) {
                // A write error aborts the whole repair. Read errors cost only this blob: the
                // field becomes null and the row is kept. blbEnd moves only on success, so chunks
                // of a failed blob are overwritten by the next one.
                if (e.code() == code::WriteFailed)
                    throw;
                b = Value();
                ++rep.blobsDropped;
                rep.notes << QStringLiteral("Blob del campo %1 della riga %2 perso: %3").arg(s.fields[f].name).arg(id).arg(e.message());
            }
        }
        const QByteArray rec = encodeRecord(RowRecord, encodeRowPayload(s, id, v));
        const qint64 off = datBytes.size();
        datBytes += rec;
        lastRecord = off;
        // Bytes 12 to 15 of the record header hold its CRC; the index state keeps it for the last
        // record.
        lastCrc = u32At(rec.constData() + 12);
        rows.push_back(RowLoc{id, quint64(off), quint32(rec.size() - kRecordHeader)});
        for (int x = 0; x < s.indexCount(); ++x)
            indexes[size_t(x)].push_back(encodeKey(s, s.indexFields(x), v, id));
        ++done;
        const int percent = int(40 + done * 55 / live.size());
        if (percent > lastPercent) {
            lastPercent = percent;
            report(quint16(percent));
        }
    }
    rep.rowsKept = qint64(live.size());
    newBlb.sync();
    newBlb.close();
    if (!blbOut.commit())
        throw EngineError(code::WriteFailed, QStringLiteral("Errore di scrittura su %1: %2.").arg(fileName, blbOut.errorString()));
    writeFileDurably(rdat, datBytes, fileName);
    // Every key ends with a row id, so the sort leaves no duplicates. The row list is already in
    // id order because std::map iterates in key order.
    for (auto& keys : indexes)
        std::sort(keys.begin(), keys.end());
    IndexState st;
    st.generation = h.generation;
    // coveredEnd is the whole new data file, so the new index covers every record.
    st.coveredEnd = datBytes.size();
    st.lastRecord = lastRecord;
    st.lastRecordCrc = lastCrc;
    st.nextRowId = h.rowIdFloor;
    st.nextAutoInc = h.autoIncFloor;
    writeFileDurably(ridx, encodeIndexFile(st, s, rows, indexes), fileName);
    // Syncing the folder makes the three new names durable before the marker can appear.
    syncFolder(paths.folderOfFiles);

    // 4. The swap: once the marker exists, an interrupted swap is finished at the next open.
    writeFileDurably(marker, QByteArray(), fileName);
    syncFolder(paths.folderOfFiles);
    // Does the swap now instead of leaving it to the next open.
    settleRepairFiles(paths);
    report(100);
    return rep;
}

void checkTable(const QString& folder, const QString& fileName)
{
    const TablePaths paths = tablePaths(folder, fileName);
    if (Store::isOpenInProcess(paths))
        throw EngineError(code::TableLocked, QStringLiteral("La tabella %1 è in uso.").arg(fileName));
    // Refused while this process has the table open. Any fault verifyAll finds comes back as an
    // exception.
    Store::acquire(paths, true)->verifyAll();
}

} // namespace orv::storage
