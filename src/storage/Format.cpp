/*
 * Encodes and decodes the table formats: little-endian integers, the schema, header blocks, framed
 * row records, row payloads, ordered index keys and conversions between QVariant and Value. Writer
 * only appends. Reader fails stickily: once a read would run past its end, ok() stays false and
 * every later read returns zero or null, so a caller can make a run of reads and check ok() once.
 * schemaFromDef checks a user's definition, and readSchema applies the same limits to bytes read
 * back. Every multi-byte integer is little-endian except in index keys, which are big-endian so
 * that memcmp order matches numeric order.
 */
#include "storage/Format.h"

#include "platform/ShortDate.h"

#include <QDate>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstring>
#include <zlib.h>

namespace orv::storage::detail {

quint32 crc32(const char* data, size_t size, quint32 crc)
{
    // Passing an earlier result as `crc` continues the checksum over more bytes; encodeRecord and
    // recordCrcOk chain the record header and the payload this way.
    return quint32(::crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
}

int Schema::field(const QString& name) const
{
    // Matching ignores case, so "Nome" finds "nome"; -1 when no field matches.
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Schema::index(const QString& name) const
{
    // Number 0 is the primary key and named indexes count from 1, so with indexes [a, b] the name
    // "B" gives 2; -1 when unknown.
    if (name.isEmpty())
        return 0;
    for (int i = 0; i < indexes.size(); ++i)
        if (indexes[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i + 1;
    return -1;
}

bool Schema::hasBlobs() const
{
    for (const FieldDef& f : fields)
        if (f.type == FieldType::Blob)
            return true;
    return false;
}

static bool validName(const QString& n)
{
    // Size counts UTF-16 units. readSchema applies the same check to names read from disk.
    return !n.isEmpty() && n.size() <= 128;
}

bool Schema::operator==(const Schema& o) const
{
    // Unlike field(), names are compared with case. Fields, primary key and indexes must also
    // match position by position.
    if (fields.size() != o.fields.size() || primary != o.primary || indexes.size() != o.indexes.size())
        return false;
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields[i].name != o.fields[i].name || fields[i].type != o.fields[i].type || fields[i].size != o.fields[i].size)
            return false;
    for (qsizetype i = 0; i < indexes.size(); ++i)
        if (indexes[i].name != o.indexes[i].name || indexes[i].fields != o.indexes[i].fields)
            return false;
    return true;
}

Schema schemaFromDef(const TableDef& def)
{
    // Throws InvalidDefinition at the first problem found; nothing is returned partly built.
    auto bad = [](const QString& why) { throw EngineError(code::InvalidDefinition, QStringLiteral("Definizione di tabella non valida: %1").arg(why)); };
    Schema s;
    if (def.fields.isEmpty() || def.fields.size() > 500)
        bad(QStringLiteral("numero di campi"));
    for (const FieldDef& f : def.fields) {
        if (!validName(f.name))
            bad(QStringLiteral("nome di campo"));
        // s.field ignores case, so "Id" and "ID" count as the same field.
        if (s.field(f.name) >= 0)
            bad(QStringLiteral("campo ripetuto %1").arg(f.name));
        FieldDef g = f;
        if (g.type == FieldType::Text) {
            // Only text fields carry a width, 1 to kMaxTextWidth. Other types get size 0, so a
            // stray size cannot make two otherwise equal schemas compare unequal.
            if (g.size < 1 || g.size > kMaxTextWidth)
                bad(QStringLiteral("larghezza del campo %1").arg(f.name));
        } else {
            g.size = 0;
        }
        s.fields << g;
    }
    // Turns field names into positions. A blob field cannot be part of a key. An empty primaryKey
    // gives an empty primary without error.
    auto fieldsOf = [&](const QStringList& names, const QString& what) {
        QList<int> out;
        for (const QString& n : names) {
            const int i = s.field(n);
            if (i < 0)
                bad(QStringLiteral("l'indice %1 nomina il campo sconosciuto %2").arg(what, n));
            if (s.fields[i].type == FieldType::Blob)
                bad(QStringLiteral("l'indice %1 contiene un campo blob").arg(what));
            out << i;
        }
        return out;
    };
    s.primary = fieldsOf(def.primaryKey, QStringLiteral("primario"));
    if (def.indexes.size() > 60)
        bad(QStringLiteral("troppi indici"));
    for (const IndexDef& x : def.indexes) {
        // validName already rejects an empty name, so s.index(x.name) > 0 only catches a name
        // repeated among the indexes added so far.
        if (!validName(x.name) || s.index(x.name) > 0 || x.fields.isEmpty())
            bad(QStringLiteral("indice %1").arg(x.name));
        s.indexes << Schema::Index{x.name, fieldsOf(x.fields, x.name)};
    }
    // The header block must hold it.
    Writer w;
    writeSchema(w, s);
    // The 128 spare bytes cover what encodeHeaderBlock adds before the schema: 16 for magic,
    // length and CRC, plus 36 for version, generation and the two floors, 52 in all. The padding
    // therefore never cuts the schema.
    if (w.bytes.size() > kHeaderBlock - 128)
        bad(QStringLiteral("troppo grande"));
    return s;
}

TableDef defFromSchema(const Schema& s)
{
    // Turns positions back into names, so schemaFromDef(defFromSchema(s)) rebuilds s.
    TableDef d;
    d.fields = s.fields;
    for (int i : s.primary)
        d.primaryKey << s.fields[i].name;
    for (const Schema::Index& x : s.indexes) {
        IndexDef id{x.name, {}};
        for (int i : x.fields)
            id.fields << s.fields[i].name;
        d.indexes << id;
    }
    return d;
}

// --- Writer / Reader -------------------------------------------------------

void Writer::u16(quint16 v)
{
    // Low byte first: u16(0x1234) appends 0x34 then 0x12.
    const char b[2] = {char(v), char(v >> 8)};
    bytes.append(b, 2);
}
void Writer::u32(quint32 v)
{
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    bytes.append(b, 4);
}
void Writer::u64(quint64 v)
{
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = char(v >> (8 * i));
    bytes.append(b, 8);
}
void Writer::text16(const QString& s)
{
    const QByteArray u = s.toUtf8();
    // The prefix counts UTF-8 bytes, not characters, so "è" is stored as length 2.
    u16(quint16(u.size()));
    bytes.append(u.constData(), u.size());
}

const char* Reader::raw(size_t n)
{
    // Comparing n with the bytes left, rather than m_pos + n with m_n, cannot overflow. After one
    // failure every later call returns null.
    if (!m_ok || n > m_n - m_pos) {
        m_ok = false;
        return nullptr;
    }
    const char* p = m_p + m_pos;
    m_pos += n;
    return p;
}
quint8 Reader::u8()
{
    const char* p = raw(1);
    return p ? quint8(p[0]) : 0;
}
quint16 Reader::u16()
{
    const char* p = raw(2);
    return p ? quint16(quint8(p[0]) | (quint8(p[1]) << 8)) : 0;
}
quint32 Reader::u32()
{
    const char* p = raw(4);
    if (!p)
        return 0;
    quint32 v = 0;
    // Assembled from the last byte down, so p[0] ends up in the low byte.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}
quint64 Reader::u64()
{
    const char* p = raw(8);
    if (!p)
        return 0;
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}
QString Reader::text16()
{
    // If the length itself is missing, u16 gives 0 and raw(0) still fails because m_ok is already
    // false, so the result is an empty QString.
    const quint16 n = u16();
    const char* p = raw(n);
    return p ? QString::fromUtf8(p, n) : QString();
}

// --- Schema ----------------------------------------------------------------

void writeSchema(Writer& w, const Schema& s)
{
    w.u16(quint16(s.fields.size()));
    for (const FieldDef& f : s.fields) {
        // Types are stored as their value plus one, so a zero byte never reads as a type;
        // readSchema accepts 1 to 5.
        w.u8(quint8(int(f.type) + 1));
        w.u16(quint16(f.size));
        w.text16(f.name);
    }
    w.u16(quint16(s.primary.size()));
    for (int i : s.primary)
        w.u16(quint16(i));
    w.u16(quint16(s.indexes.size()));
    for (const Schema::Index& x : s.indexes) {
        w.text16(x.name);
        w.u16(quint16(x.fields.size()));
        for (int i : x.fields)
            w.u16(quint16(i));
    }
}

bool readSchema(Reader& r, Schema* s, int* errorCode)
{
    *errorCode = code::HeaderCorrupt;
    const int nf = r.u16();
    if (!r.ok() || nf == 0 || nf > 500)
        return false;
    for (int i = 0; i < nf; ++i) {
        FieldDef f;
        const int t = r.u8();
        f.size = r.u16();
        f.name = r.text16();
        // The duplicate check only sees the fields read so far, and it ignores case as
        // schemaFromDef does.
        if (!r.ok() || t < 1 || t > 5 || !validName(f.name) || s->field(f.name) >= 0)
            return false;
        f.type = FieldType(t - 1);
        if (f.type == FieldType::Text && (f.size < 1 || f.size > kMaxTextWidth))
            return false;
        s->fields << f;
    }
    auto readFields = [&](int n, QList<int>* out) {
        for (int i = 0; i < n; ++i) {
            const int fno = r.u16();
            if (!r.ok())
                return false;
            // fno comes from a u16 and so is never negative; at or above nf it points past the
            // fields.
            if (fno >= nf || s->fields[fno].type == FieldType::Blob) {
                *errorCode = code::InvalidIndexField;
                return false;
            }
            *out << fno;
        }
        return true;
    };
    const int np = r.u16();
    // The primary key may be empty but never longer than the field list.
    if (!r.ok() || np > nf || !readFields(np, &s->primary))
        return false;
    const int nx = r.u16();
    if (!r.ok() || nx > 60)
        return false;
    for (int i = 0; i < nx; ++i) {
        Schema::Index x;
        x.name = r.text16();
        const int n = r.u16();
        // Each index names between 1 and nf fields.
        if (!r.ok() || !validName(x.name) || n == 0 || n > nf)
            return false;
        if (!readFields(n, &x.fields))
            return false;
        s->indexes << x;
    }
    return true;
}

// --- Header blocks -----------------------------------------------------------

QByteArray newGeneration()
{
    QByteArray g(16, '\0');
    // The 16 bytes are filled as four 32-bit words from the system generator.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(g.data()), 4);
    return g;
}

// Layout: 8-byte magic, payload length, CRC of the payload, then the payload (version 1, 16-byte
// generation, row id floor, auto-increment floor, schema), zero-padded to kHeaderBlock.
// h.generation must hold 16 bytes.
QByteArray encodeHeaderBlock(const char* magic, const HeaderInfo& h)
{
    Writer p;
    p.u32(1);
    p.raw(h.generation.constData(), 16);
    p.u64(h.rowIdFloor);
    p.u64(quint64(h.autoIncFloor));
    writeSchema(p, h.schema);
    Writer w;
    w.raw(magic, 8);
    w.u32(quint32(p.bytes.size()));
    w.u32(crc32(p.bytes.constData(), size_t(p.bytes.size())));
    w.bytes.append(p.bytes);
    w.bytes.resize(kHeaderBlock, '\0');
    return w.bytes;
}

HeaderInfo decodeHeaderBlock(const char* magic, const QByteArray& block, const QString& what)
{
    auto bad = [&](int c) {
        throw EngineError(c, c == code::InvalidIndexField
                                 ? QStringLiteral("Numero di campo non valido in un indice della tabella %1.").arg(what)
                                 : QStringLiteral("Intestazione della tabella %1 danneggiata.").arg(what));
    };
    if (block.size() < kHeaderBlock || std::memcmp(block.constData(), magic, 8) != 0)
        bad(code::HeaderCorrupt);
    // The 16-byte prefix is magic, length and CRC. Length and CRC are read through a Reader so
    // that they are decoded little-endian.
    Reader r(block.constData() + 8, 8);
    const quint32 len = r.u32();
    const quint32 crc = r.u32();
    // Bounding len first keeps both the CRC and the payload reader inside the block.
    if (len > kHeaderBlock - 16 || crc32(block.constData() + 16, len) != crc)
        bad(code::HeaderCorrupt);
    Reader p(block.constData() + 16, len);
    HeaderInfo h;
    if (p.u32() != 1)
        bad(code::HeaderCorrupt);
    const char* g = p.raw(16);
    h.rowIdFloor = p.u64();
    h.autoIncFloor = qint64(p.u64());
    if (!p.ok())
        bad(code::HeaderCorrupt);
    // The generation is copied only after p.ok(): when the payload is too short, g is null.
    h.generation = QByteArray(g, 16);
    int err = 0;
    // err selects the message: a bad field position in a key gets its own text, anything else
    // reads as a damaged header.
    if (!readSchema(p, &h.schema, &err))
        bad(err);
    return h;
}

// --- Records ---------------------------------------------------------------

QByteArray encodeRecord(RecordKind kind, const QByteArray& payload)
{
    // A 16-byte header: magic, kind, three zero bytes, payload length, CRC. The CRC covers header
    // bytes 4 to 11 and then the payload, but not the magic. Repair reads it back at offset 12.
    Writer w;
    w.u32(kRecordMagic);
    w.u8(kind);
    w.u8(0);
    w.u8(0);
    w.u8(0);
    w.u32(quint32(payload.size()));
    quint32 crc = crc32(w.bytes.constData() + 4, 8);
    crc = crc32(payload.constData(), size_t(payload.size()), crc);
    w.u32(crc);
    w.bytes.append(payload);
    return w.bytes;
}

// Does not check the CRC. It rejects nonzero padding, unknown kinds, and lengths under 8 (every
// payload starts with an 8-byte row id) or over kMaxRecord.
bool parseRecordHeader(const char* p, RecordHeader* h)
{
    Reader r(p, kRecordHeader);
    if (r.u32() != kRecordMagic)
        return false;
    h->kind = r.u8();
    if (r.u8() || r.u8() || r.u8())
        return false;
    h->len = r.u32();
    h->crc = r.u32();
    return (h->kind == RowRecord || h->kind == DeleteRecord) && h->len >= 8 && h->len <= kMaxRecord;
}

bool recordCrcOk(const char* header, const char* payload, quint32 len)
{
    RecordHeader h;
    // The length in the header must equal `len`, so a payload taken with a different length fails
    // even when the header parses.
    if (!parseRecordHeader(header, &h) || h.len != len)
        return false;
    quint32 crc = crc32(header + 4, 8);
    crc = crc32(payload, len, crc);
    return crc == h.crc;
}

// The row id comes first. Each field then gets a presence byte, 0 for null and 1 before a value:
// text as text16, integers, auto-increments and Julian-day dates as 8 bytes, blobs as an offset
// and a length in the blob file. `v` needs an entry for every field.
QByteArray encodeRowPayload(const Schema& s, quint64 rowId, const Values& v)
{
    Writer w;
    w.u64(rowId);
    for (int i = 0; i < s.fields.size(); ++i) {
        const Value& x = v[size_t(i)];
        if (x.null) {
            w.u8(0);
            continue;
        }
        w.u8(1);
        switch (s.fields[i].type) {
        case FieldType::Text:
            w.text16(x.s);
            break;
        case FieldType::Integer:
        case FieldType::AutoInc:
        case FieldType::Date:
            w.u64(quint64(x.i));
            break;
        case FieldType::Blob:
            w.u64(x.blobOff);
            w.u64(x.blobLen);
            break;
        }
    }
    return w.bytes;
}

bool decodeRowPayload(const Schema& s, const char* p, size_t n, quint64* rowId, Values* out)
{
    Reader r(p, n);
    *rowId = r.u64();
    // Every field starts null, so a failed decode leaves no values from an earlier row.
    out->assign(size_t(s.fields.size()), Value());
    for (int i = 0; i < s.fields.size(); ++i) {
        Value& x = (*out)[size_t(i)];
        const quint8 present = r.u8();
        // Any presence byte other than 0 or 1 means the payload is damaged.
        if (!r.ok() || present > 1)
            return false;
        if (!present)
            continue;
        x.null = false;
        switch (s.fields[i].type) {
        case FieldType::Text: {
            const quint16 len = r.u16();
            const char* t = r.raw(len);
            if (!t)
                return false;
            x.s = QString::fromUtf8(t, len);
            // Text longer than the field width, counted in UTF-16 units, rejects the whole row.
            if (x.s.size() > s.fields[i].size)
                return false;
            break;
        }
        case FieldType::Integer:
        case FieldType::AutoInc:
        case FieldType::Date:
            x.i = qint64(r.u64());
            break;
        case FieldType::Blob:
            x.blobOff = r.u64();
            x.blobLen = r.u64();
            break;
        }
    }
    // Every byte must be used, and row id 0 is rejected, so valid row ids start at 1.
    return r.ok() && r.left() == 0 && *rowId != 0;
}

// --- Keys ------------------------------------------------------------------

static void appendBigEndian(std::string& k, quint64 v)
{
    // Big-endian, so that memcmp on keys orders these values as unsigned numbers.
    for (int i = 7; i >= 0; --i)
        k.push_back(char(v >> (8 * i)));
}

static void appendEscaped(std::string& k, const QString& s)
{
    const QByteArray u = s.toUtf8();
    // Each zero byte becomes 00 FF and the text ends with 00 01. A text then sorts before any
    // longer text that begins with it: "ab" gives ... 00 01, and "ab\0" gives ... 00 FF 00 01.
    for (char c : u) {
        k.push_back(c);
        if (c == 0)
            k.push_back(char(0xFF));
    }
    k.push_back(0);
    k.push_back(1);
}

bool parseDecimal(const QString& text, qint64* out)
{
    // Trims blanks, then accepts 1 to 19 characters with an optional sign and ASCII digits only. "
    // -42 " gives -42. "12a" and a lone "+" fail, and so does the 20-character
    // "-9223372036854775808".
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 19)
        return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        return false;
    for (int i = (t[0] == u'-' || t[0] == u'+') ? 1 : 0; i < t.size(); ++i)
        if (!t[i].isDigit() || t[i].unicode() > 127)
            return false;
    *out = v;
    return true;
}

void appendFieldKey(std::string& k, FieldType type, const Value& v)
{
    // The tag byte orders kinds of value: 1 for null or empty text, 2 for numbers, 3 for other
    // text. Empty text and null therefore share one key.
    if (v.null || (type == FieldType::Text && v.s.isEmpty())) {
        k.push_back(1);
        return;
    }
    if (type == FieldType::Text) {
        qint64 n = 0;
        // Text that reads as a number sorts by its value first and then by its text, so "9" comes
        // before "10", and "010" and "10" tie on 10 before their text decides.
        if (parseDecimal(v.s, &n)) {
            k.push_back(2);
            appendBigEndian(k, quint64(n) ^ (quint64(1) << 63));
        } else {
            k.push_back(3);
        }
        appendEscaped(k, v.s);
        return;
    }
    k.push_back(2);
    // Flipping the top bit puts negatives first under unsigned comparison: -1 becomes 0x7FFF…FF
    // and 0 becomes 0x8000…00.
    appendBigEndian(k, quint64(v.i) ^ (quint64(1) << 63));
}

std::string encodeKey(const Schema& s, const QList<int>& fields, const Values& v, quint64 rowId)
{
    std::string k;
    k.reserve(32);
    for (int f : fields)
        appendFieldKey(k, s.fields[f].type, v[size_t(f)]);
    // The trailing row id makes every key unique even when field values repeat; keyRowId reads it
    // back.
    appendBigEndian(k, rowId);
    return k;
}

quint64 keyRowId(const std::string& key)
{
    // A key shorter than 8 bytes gives 0, a row id decodeRowPayload never accepts.
    if (key.size() < 8)
        return 0;
    quint64 v = 0;
    for (size_t i = key.size() - 8; i < key.size(); ++i)
        v = (v << 8) | quint8(key[i]);
    return v;
}

int comparePrefix(const std::string& key, const std::string& prefix)
{
    const size_t n = std::min(key.size(), prefix.size());
    const int c = std::memcmp(key.data(), prefix.data(), n);
    if (c != 0)
        return c;
    // 0 when key starts with prefix. When key is a shorter match it sorts first and gives -1.
    // memcmp compares bytes unsigned, as the keys are built.
    return key.size() < prefix.size() ? -1 : 0;
}

// --- Conversions -------------------------------------------------------------

static QString kDateFormat() { return QLatin1String(kShortDateFormat); }

Value valueFromVariant(const FieldDef& f, const QVariant& v)
{
    Value x;
    // An invalid or null variant gives a null Value for every field type.
    if (!v.isValid() || v.isNull())
        return x;
    auto mismatch = [&] {
        throw EngineError(code::TypeMismatch, QStringLiteral("Valore non adatto al campo %1.").arg(f.name));
    };
    switch (f.type) {
    case FieldType::Text: {
        QString s;
        if (v.typeId() == QMetaType::QDate)
            s = v.toDate().toString(kDateFormat());
        else
            s = v.toString();
        // Text wider than the field is cut to the field width without error. Empty text stays
        // null, as appendFieldKey also treats it.
        if (s.size() > f.size)
            s.truncate(f.size);
        if (!s.isEmpty()) {
            x.null = false;
            x.s = s;
        }
        return x;
    }
    case FieldType::Integer:
    case FieldType::AutoInc: {
        // A blank string is null. Other strings must pass parseDecimal, and other types must
        // convert to a 64-bit integer.
        if (v.typeId() == QMetaType::QString) {
            if (v.toString().trimmed().isEmpty())
                return x;
            if (!parseDecimal(v.toString(), &x.i))
                throw EngineError(code::NotANumber, QStringLiteral("'%1' non è un numero intero valido (campo %2).").arg(v.toString(), f.name));
        } else {
            bool ok = false;
            x.i = v.toLongLong(&ok);
            if (!ok)
                mismatch();
        }
        x.null = false;
        return x;
    }
    case FieldType::Date: {
        QDate d;
        if (v.typeId() == QMetaType::QString) {
            if (v.toString().trimmed().isEmpty())
                return x;
            // Strings must follow the short date format. A convertible value that yields an
            // invalid date is left null without error. Dates are stored as Julian days.
            d = QDate::fromString(v.toString().trimmed(), kDateFormat());
            if (!d.isValid())
                mismatch();
        } else if (v.canConvert<QDate>()) {
            d = v.toDate();
        } else {
            mismatch();
        }
        if (d.isValid()) {
            x.null = false;
            x.i = d.toJulianDay();
        }
        return x;
    }
    case FieldType::Blob:
        mismatch();
    }
    return x;
}

QVariant variantFromValue(const FieldDef& f, const Value& v)
{
    if (v.null)
        return QVariant();
    switch (f.type) {
    case FieldType::Text:
        return v.s;
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QVariant(qint64(v.i));
    case FieldType::Date:
        return QDate::fromJulianDay(v.i);
    case FieldType::Blob:
        // A blob gives its byte length, not its content.
        return QVariant(qint64(v.blobLen));
    }
    return QVariant();
}

QString textOf(const FieldDef& f, const Value& v)
{
    if (v.null)
        return QString();
    switch (f.type) {
    case FieldType::Text:
        return v.s;
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QString::number(v.i);
    case FieldType::Date:
        return QDate::fromJulianDay(v.i).toString(kDateFormat());
    case FieldType::Blob:
        break;
    }
    // Only blobs reach here, since every other type returns above.
    throw EngineError(code::TypeMismatch, QStringLiteral("Il campo %1 non si legge come testo.").arg(f.name));
}

qint64 integerOf(const FieldDef& f, const Value& v)
{
    switch (f.type) {
    case FieldType::Text: {
        qint64 n = 0;
        // Null text parses as "" and throws NotANumber, while a null integer or date gives 0. A
        // date gives its Julian day.
        if (!parseDecimal(v.null ? QString() : v.s, &n))
            throw EngineError(code::NotANumber, QStringLiteral("'%1' non è un numero intero valido (campo %2).").arg(v.s, f.name));
        return n;
    }
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::Date:
        return v.null ? 0 : v.i;
    case FieldType::Blob:
        break;
    }
    throw EngineError(code::TypeMismatch, QStringLiteral("Il campo %1 non si legge come numero.").arg(f.name));
}

} // namespace orv::storage::detail
