/*
 * Turns a query result into a table of display texts. A first pass ties each column to a computed
 * function or a result field, and refuses missing fields and sums over non-numbers before any row
 * is read. A second pass walks the rows, formatting cells while it gathers sums and counts, from
 * which the totals row is made last. Titles, widths, alignments, cells and totals are pushed in
 * definition order, so one index means the same column in all of them.
 */
#include "host/report/ReportTable.h"

#include "data/Format.h"
#include "data/Utf8.h"

#include <cmath>

namespace host {
namespace {

// A kind given in the definition wins over the field type. A boolean field falls to Text unless
// the definition says Number.
TReportKind KindOf(const TReportColumn& column, const data::TField& field) {
    if (column.kind != TReportKind::Auto) return column.kind;
    switch (field.DataType()) {
        case data::ftFloat:
        case data::ftInteger: return TReportKind::Number;
        case data::ftDateTime: return TReportKind::Date;
        default: return TReportKind::Text;
    }
}

std::optional<double> NumberOf(const data::TField& field) {
    if (field.IsNull()) return std::nullopt;
    if (field.DataType() == data::ftFloat || field.DataType() == data::ftInteger) return field.AsFloat();
    // Reached when a boolean column is declared Number; its sum is then the number of true rows.
    if (field.DataType() == data::ftBoolean) return field.AsBoolean() ? 1.0 : 0.0;
    return data::ParseNumber(field.AsString());
}

std::optional<data::DateTime> DateOf(const data::TField& field) {
    if (field.IsNull()) return std::nullopt;
    if (field.DataType() == data::ftDateTime) return field.AsDateTime();
    const std::string text = field.AsString();
    // ISO text is tried first, then the display form; text that fits neither gives nothing and the
    // caller shows it as it came.
    if (auto d = data::DateTime::TryParseIso(text)) return d;
    return data::DateTime::TryParseDisplay(text);
}

std::string FormatNumber(const TReportColumn& column, double value) {
    return column.format.empty() ? data::FloatToDisplay(value) : data::FormatFloat(column.format, value);
}

// The pointers borrow from the definition, the data set and the computed map, which must all
// outlive this working state.
struct Column {
    const TReportColumn* def;
    data::TField* field;  // null for a computed column
    TReportKind kind;
    const std::function<std::string(const data::TDataSet&)>* compute = nullptr;
    long double sum = 0;
    long long count = 0;
};

}  // namespace

TReportTable BuildReportTable(const TReportDefinition& definition, data::TDataSet& ds,
                              const TComputedColumns& computed) {
    TReportTable table;
    std::vector<Column> columns;
    bool anyTotal = false;
    for (const TReportColumn& c : definition.columns) {
        // Looked up before the result's fields, so a computed column hides a query field of the
        // same name and needs no field at all.
        if (const auto it = computed.find(data::UpperName(c.field)); it != computed.end()) {
            // Computed values are text, so a sum is refused while a count is allowed.
            if (c.total == TReportTotal::Sum)
                throw tk::Exception("A coluna '" + c.title + "' não é de números e não pode ser somada.");
            columns.push_back({&c, nullptr, TReportKind::Text, &it->second});
            table.titles.push_back(c.title);
            table.widths.push_back(c.width);
            table.aligns.push_back(c.align.value_or(TReportAlign::Left));
            anyTotal = anyTotal || c.total != TReportTotal::None;
            continue;
        }
        data::TField* field = ds.FindField(c.field);
        if (field == nullptr)
            throw tk::Exception("O campo '" + c.field + "' da coluna '" + c.title +
                                "' não está no resultado da consulta do relatório.");
        const TReportKind kind = KindOf(c, *field);
        if (c.total == TReportTotal::Sum && kind != TReportKind::Number)
            throw tk::Exception("A coluna '" + c.title + "' não é de números e não pode ser somada.");
        columns.push_back({&c, field, kind});
        table.titles.push_back(c.title);
        table.widths.push_back(c.width);
        table.aligns.push_back(
            c.align.value_or(kind == TReportKind::Number ? TReportAlign::Right : TReportAlign::Left));
        anyTotal = anyTotal || c.total != TReportTotal::None;
    }

    int line = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ++line;
        std::vector<std::string> row;
        row.reserve(columns.size());
        for (Column& c : columns) {
            if (c.compute != nullptr) {
                // The function is handed the data set at the current row; moving the cursor inside
                // it would upset this loop.
                std::string text = (*c.compute)(ds);
                if (!text.empty()) ++c.count;
                row.push_back(std::move(text));
                continue;
            }
            const data::TField& f = *c.field;
            std::string text;
            if (c.kind == TReportKind::Number) {
                const auto value = NumberOf(f);
                // Text that does not parse is shown as it is, and is an error just when the column
                // is summed.
                if (value) text = FormatNumber(*c.def, *value);
                else if (!f.IsNull()) text = f.DisplayText();
                // Null and empty values are left out of the sum: 10, null and 2.5 give 12.5.
                // Anything else must be a finite number, or the whole table is refused with the
                // row's number, counted from 1.
                if (c.def->total == TReportTotal::Sum && !f.IsNull() && !f.AsString().empty()) {
                    if (!value || !std::isfinite(*value))
                        throw tk::Exception("O valor '" + f.AsString() + "' da coluna '" + c.def->title + "' (linha " +
                                            std::to_string(line) + ") não é um número.");
                    c.sum += *value;
                }
            } else if (c.kind == TReportKind::Date) {
                const auto value = DateOf(f);
                text = value ? data::FormatDateTime(c.def->format.empty() ? "dd/mm/yyyy" : c.def->format, *value)
                             : f.DisplayText();
            } else {
                text = f.DisplayText();
            }
            // Counts displayed texts that are not empty: "a", "" and "b" give 2.
            if (!text.empty()) ++c.count;
            row.push_back(std::move(text));
        }
        table.rows.push_back(std::move(row));
    }

    // Without a totalled column, totals stays empty, with no cells at all.
    if (anyTotal) {
        for (const Column& c : columns) {
            switch (c.def->total) {
                // The sum uses the column's own number format, so it reads like the cells above
                // it.
                case TReportTotal::Sum: table.totals.push_back(FormatNumber(*c.def, static_cast<double>(c.sum))); break;
                case TReportTotal::Count: table.totals.push_back(std::to_string(c.count)); break;
                case TReportTotal::None: table.totals.emplace_back(); break;
            }
        }
        // anyTotal implies at least one column, so front() is valid. A first column with its own
        // total keeps that value and no label is shown.
        if (definition.columns.front().total == TReportTotal::None) table.totals.front() = "Total";
    }
    return table;
}

}  // namespace host
