#pragma once
// How a merge field is named outside our own format: RTF and .docx keep each
// field inside a bookmark whose name carries every attribute, e.g.
// "ORV12_16_10_COMUNE" (id 12, kind 16, changeable, not deletable). Data that
// is not plain letters and digits is written as "x" + UTF-8 in hex. Word and
// LibreOffice keep bookmarks through their own round trips.
#include <QString>
#include <optional>

namespace orv::doc::detail {

struct FieldAttrs {
    int id = 0;
    QString data;
    int kind = 0;
    bool changeable = false;
    bool deletable = false;
};

QString fieldBookmarkName(const FieldAttrs& f);
std::optional<FieldAttrs> parseFieldBookmarkName(const QString& name);

// Whether the field is a page field (TxDocument.h), which Word and
// LibreOffice compute themselves.
bool isPageField(const FieldAttrs& f);
// The instruction Word and LibreOffice read: "PAGE" or "NUMPAGES" for a page
// field, "MERGEFIELD data" for every other field.
QString fieldInstruction(const FieldAttrs& f);
// The field another writer's instruction stands for, id 0: MERGEFIELD data
// a merge field (kind 16, both flags false), PAGE and NUMPAGES a page field
// (deletable, not changeable); nothing for any other instruction.
std::optional<FieldAttrs> fieldFromInstruction(const QString& instruction);

} // namespace orv::doc::detail
