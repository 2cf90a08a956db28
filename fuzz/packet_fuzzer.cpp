// Data packets and change sets as a server answer brings them: the decoders,
// and loading into record sets with and without persistent fields.
//
// Properties: a decoder either succeeds or throws EDatabaseError with a
// readable message; what decodes encodes and decodes back to the same; the
// text decoder takes what the tree decoder takes, with the same packet, and
// refuses what it refuses; the call body reader agrees with the tree; the
// answer reader reads a body the same in place and from a copy, and alike
// with its packet read in the same pass; the
// answer writer's strings and numbers read back
// as the values they were written from (and as nlohmann-json writes them); a
// refused load leaves the record set exactly as it was; a loaded set reads,
// takes every field's own edit text back (as a grid editor writes it), gives
// a change set the decoder accepts, and undoes back to the load.
//
// The input is the JSON text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "data/ClientDataSet.h"
#include "data/Errors.h"
#include "data/Packet.h"
#include "data/Utf8.h"
#include "remote/JsonRead.h"
#include "remote/JsonText.h"

using nlohmann::json;

namespace {

// The receipt screen's item set, declared field by field.
void DeclareItems(data::TDataSet& ds) {
    ds.AddField("CDFILIAL", data::ftString, 4);
    ds.AddField("NRSEQITENTR", data::ftFixedChar, 4);
    ds.AddField("QTENTRMERC", data::ftFloat).SetDisplayFormat("#####0.000");
    ds.AddField("CDMARCA", data::ftString, 5);
    ds.AddField("DTLANCMOVI", data::ftDateTime).SetDisplayFormat("dd/mm/yyyy hh:nn");
    ds.AddField("NRITEM", data::ftInteger);
    ds.AddField("FLATIVO", data::ftBoolean);
}

const json& ItemSeed() {
    static const json seed = json::parse(R"({"fields":[
        {"name":"CDFILIAL","type":"string","size":4},{"name":"NRSEQITENTR","type":"fixedstring","size":4},
        {"name":"QTENTRMERC","type":"float"},{"name":"CDMARCA","type":"string","size":5},
        {"name":"DTLANCMOVI","type":"datetime"},{"name":"NRITEM","type":"integer"},
        {"name":"FLATIVO","type":"boolean"}],
        "rows":[["0001","0001",2.5,"00010","2026-12-18T09:30:00",1,true]]})");
    return seed;
}

void CheckPacketRoundTrip(const data::Packet& p) {
    const data::Packet again = data::DecodePacket(data::EncodePacket(p));
    fuzz::Check(again.fields == p.fields, "packet fields change in a round trip");
    fuzz::Check(again.rows == p.rows, "packet rows change in a round trip");
}

void CheckChangeSetRoundTrip(const data::ChangeSet& c) {
    const data::ChangeSet again = data::DecodeChangeSet(data::EncodeChangeSet(c));
    fuzz::Check(again.fields == c.fields, "change set fields change in a round trip");
    fuzz::Check(again.changes.size() == c.changes.size(), "change count changes in a round trip");
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
        const data::Change& a = c.changes[i];
        const data::Change& b = again.changes[i];
        fuzz::Check(a.id == b.id && a.op == b.op && a.oldValues == b.oldValues && a.newValues == b.newValues,
                    "a change differs after a round trip", a.id);
    }
}

// Reads every field of every row the way screens and grids do.
void ReadAll(data::TClientDataSet& ds) {
    for (ds.First(); !ds.Eof(); ds.Next()) {
        for (data::TField* f : ds.Fields()) {
            fuzz::Check(fuzz::ValidUtf8(f->DisplayText()), "display text not UTF-8", f->FieldName());
            fuzz::Check(fuzz::ValidUtf8(f->Text()), "edit text not UTF-8", f->FieldName());
            (void)f->AsString();
            switch (f->DataType()) {
                case data::ftFloat: (void)f->AsFloat(); break;
                case data::ftInteger: (void)f->AsInteger(); break;
                case data::ftDateTime: (void)f->AsDateTime(); break;
                case data::ftBoolean: (void)f->AsBoolean(); break;
                case data::ftString:
                case data::ftFixedChar: break;
            }
        }
    }
}

// Edits the first row with its own edit texts (what a user retyping each
// field would enter), deletes the last row, appends a row, and checks the
// change set; then undoes it all.
void EditAndUndo(data::TClientDataSet& ds) {
    const json loaded = ds.Data();
    if (!ds.IsEmpty()) {
        ds.First();
        ds.Edit();
        for (data::TField* f : ds.Fields()) {
            const std::string text = f->Text();
            try {
                f->SetText(text);
            } catch (const data::EDatabaseError& e) {
                // A grid editor writes back the text it showed: that must stay possible.
                fuzz::Fail("a field refuses its own edit text", f->FieldName() + ": " + e.what());
            }
        }
        ds.Post();
        ds.Last();
        ds.Delete();
    }
    ds.Append();
    ds.Post();

    const json delta = ds.Delta();
    const data::ChangeSet c = data::DecodeChangeSet(delta);
    fuzz::Check(static_cast<int>(c.changes.size()) == ds.ChangeCount(), "change set size differs from ChangeCount");
    CheckChangeSetRoundTrip(c);

    ds.CancelUpdates();
    fuzz::Check(ds.ChangeCount() == 0, "changes left after CancelUpdates");
    fuzz::Check(ds.Data() == loaded, "CancelUpdates does not restore the loaded rows");
}

void LoadInto(data::TClientDataSet& ds, const json& j, const json& before) {
    try {
        ds.SetData(j);
    } catch (const data::EDatabaseError& e) {
        fuzz::CheckMessage(e.what(), "SetData");
        fuzz::Check(ds.Data() == before, "a refused packet changed the record set");
        return;
    }
    const json after = ds.Data();
    CheckPacketRoundTrip(data::DecodePacket(after));
    ReadAll(ds);
    EditAndUndo(ds);
}

// The text decoder against the tree decoder on the same JSON.
void CheckTextDecoder(const json& j) {
    std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
    std::optional<data::Packet> tree;
    std::string treeError;
    try {
        tree = data::DecodePacket(json::parse(text));
    } catch (const data::EDatabaseError& e) {
        treeError = e.what();
    }
    try {
        const data::Packet p = data::DecodePacketText(text);
        fuzz::Check(tree.has_value(), "the text decoder takes a packet the tree decoder refuses", treeError);
        fuzz::Check(p.fields == tree->fields && p.rows == tree->rows, "the decoders read different packets");
    } catch (const data::EDatabaseError& e) {
        fuzz::CheckMessage(e.what(), "DecodePacketText");
        fuzz::Check(!tree.has_value(), "the text decoder refuses a packet the tree decoder takes", e.what());
    }
}

// The answer writer's pieces against the tree's own dump.
void CheckWriter(std::string_view raw, const json& j) {
    std::string out;
    remote::json_text::appendString(out, raw);
    const json back = json::parse(out, nullptr, false);
    fuzz::Check(back.is_string() && data::IsValidUtf8(back.get<std::string>()), "a written string is not a JSON text");
    if (data::IsValidUtf8(raw)) {
        fuzz::Check(out == json(std::string(raw)).dump(), "a written string differs from the tree's");
        fuzz::Check(back.get<std::string>() == raw, "a written string reads back changed");
    }
    if (!j.is_array()) return;
    for (const json& v : j) {
        if (!v.is_number()) continue;
        std::string n;
        if (v.is_number_float()) {
            remote::json_text::appendReal(n, v.get<double>());
            fuzz::Check(json::parse(n).is_number_float() && json::parse(n).get<double>() == v.get<double>(),
                        "a written number reads back changed", n);
        } else if (v.is_number_integer() && !v.is_number_unsigned()) {
            remote::json_text::appendInteger(n, v.get<long long>());
            fuzz::Check(json::parse(n) == v, "a written integer reads back changed", n);
        }
    }
}

// The answer reader reads a body alike in place (the parser's room after it)
// and from a copy (no room), a packet result as text or as a tree; a packet
// taken as text is the body's own text of it.
void CheckAnswerReader(std::string_view text) {
    const auto roomy = [text] {
        std::string body;
        body.reserve(text.size() + remote::json_read::kPadding);
        body.append(text);
        return body;
    };
    for (const bool asText : {false, true}) {
        const auto a = remote::json_read::answer(std::string(text), asText);
        const auto b = remote::json_read::answer(roomy(), asText);
        fuzz::Check(a.has_value() == b.has_value(), "the answer reader takes a body only in place or only copied");
        if (!a) continue;
        fuzz::Check(a->ok == b->ok && a->error == b->error && a->change == b->change && a->result == b->result &&
                        a->resultText == b->resultText && a->args == b->args && a->changed == b->changed,
                    "the answer reader reads a body otherwise in place");
        if (a->resultText.empty()) continue;
        fuzz::Check(text.find(a->resultText) != std::string_view::npos, "a packet's text is not the body's own");
        fuzz::Check(a->resultText.capacity() >= a->resultText.size() + remote::json_read::kPadding,
                    "a packet's text has no room for the parser");
    }
}

// An answer read with its packet in one pass agrees with the answer read
// first and its packet decoded after: the same answer and the same packet,
// and a body the one pass does not take is left whole to the usual reader.
void CheckOnePass(const std::string& text) {
    std::string body;
    body.reserve(text.size() + remote::json_read::kPadding);
    body.append(text);
    std::optional<data::Packet> read;
    const remote::PacketReader reader = [&read](std::string_view t) -> std::optional<std::size_t> {
        try {
            std::size_t end = 0;
            read = data::DecodePacketPrefix(t, end);
            fuzz::Check(end <= t.size(), "a packet ends after its text");
            return end;
        } catch (const data::EDatabaseError& e) {
            fuzz::CheckMessage(e.what(), "DecodePacketPrefix");
            return std::nullopt;
        }
    };
    const auto one = remote::json_read::packetAnswer(body, reader);
    fuzz::Check(body == text, "the one pass changed the body");
    if (!one) return;
    fuzz::Check(one->packetRead && read.has_value(), "a one-pass answer without its packet");
    const auto two = remote::json_read::answer(body, true);
    fuzz::Check(two.has_value(), "the one pass takes an answer the usual reader refuses");
    fuzz::Check(one->ok == two->ok && one->error == two->error && one->change == two->change &&
                    one->result == two->result && one->args == two->args && one->changed == two->changed,
                "the one pass reads another answer");
    fuzz::Check(!two->resultText.empty(), "the one pass read a packet the usual reader does not see");
    try {
        const data::Packet p = data::DecodePacketText(two->resultText);
        fuzz::Check(p.fields == read->fields && p.rows == read->rows, "the one pass read another packet");
    } catch (const data::EDatabaseError& e) {
        fuzz::Fail("the one pass takes a packet the decoder refuses", e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    try {
        // Any bytes at all: read or refused with a message, never more.
        (void)data::DecodePacketText(std::string(text));
    } catch (const data::EDatabaseError& e) {
        fuzz::CheckMessage(e.what(), "DecodePacketText");
    }
    const json j = json::parse(text, nullptr, false);
    CheckWriter(text, j);
    CheckAnswerReader(text);
    CheckOnePass(std::string(text));
    // The input as the packet of an answer of the server's shape.
    CheckOnePass(R"({"ok":true,"result":)" + std::string(text) + R"(,"args":{"0":1}})");
    // The server's reader of call bodies takes only what the full reader takes, with the same arguments.
    if (const auto args = remote::json_read::callArgs(std::string(text))) {
        fuzz::Check(j.is_object() && j.size() == 1 && j.contains("args") && j["args"] == json(*args),
                    "the call body reader takes a body the tree reads otherwise");
    }
    if (j.is_discarded()) return 0;
    CheckTextDecoder(j);

    try {
        CheckPacketRoundTrip(data::DecodePacket(j));
    } catch (const data::EDatabaseError& e) {
        fuzz::CheckMessage(e.what(), "DecodePacket");
    }
    try {
        CheckChangeSetRoundTrip(data::DecodeChangeSet(j));
    } catch (const data::EDatabaseError& e) {
        fuzz::CheckMessage(e.what(), "DecodeChangeSet");
    }

    data::TClientDataSet items;
    DeclareItems(items);
    items.SetData(ItemSeed());
    LoadInto(items, j, items.Data());

    data::TClientDataSet free;
    try {
        free.SetData(ItemSeed());
    } catch (const data::EDatabaseError& e) {
        fuzz::Fail("the seed packet is refused", e.what());
    }
    LoadInto(free, j, free.Data());
    return 0;
}
