#include "remote/JsonRead.h"

#include "remote/Wire.h"

#include <simdjson.h>

namespace remote::json_read {

namespace {

namespace od = simdjson::ondemand;
using nlohmann::json;

// A malformed answer: anything simdjson refuses, at whatever point it shows.
struct Malformed {};

// Turns simdjson's error codes into one exception, so that the readers below can nest calls
// without testing each step. The result is moved out because a document, which cannot be copied,
// also passes through here.
template <class T>
T take(simdjson::simdjson_result<T> r) {
    T v;
    if (std::move(r).get(v) != simdjson::SUCCESS) throw Malformed{};
    return v;
}

// One value of the answer as a tree: plain values read in place, an object or
// array through its raw text (bounded in nesting).
json toTree(od::value v) {
    switch (take(v.type())) {
        case od::json_type::null:
            // The type is judged from the first character alone, so a word that merely starts with
            // n has to be checked in full here.
            if (!take(v.is_null())) throw Malformed{};
            return nullptr;
        case od::json_type::boolean: return take(v.get_bool());
        case od::json_type::string: return std::string(take(v.get_string()));
        case od::json_type::number:
            switch (take(v.get_number_type())) {
                // A whole number that fits int64 stays signed and a larger one that fits uint64
                // stays unsigned, so neither loses digits by passing through a double.
                case od::number_type::signed_integer: return take(v.get_int64());
                case od::number_type::unsigned_integer: return take(v.get_uint64());
                case od::number_type::floating_point_number: return take(v.get_double());
                default: throw Malformed{};
            }
        case od::json_type::object:
        case od::json_type::array: {
            const std::string_view raw = take(v.type()) == od::json_type::object ? take(take(v.get_object()).raw_json())
                                                                                 : take(take(v.get_array()).raw_json());
            // Checked on the text before the parse, so that a value nested too deep is refused
            // before a tree is built from it.
            if (!wire::nestingWithin(raw)) throw Malformed{};
            // simdjson finds the end of a raw value without validating all of it; this parse
            // proves it. With exceptions off, bad text comes back as a discarded value.
            json tree = json::parse(raw, nullptr, false);
            if (tree.is_discarded()) throw Malformed{};
            return tree;
        }
    }
    throw Malformed{};
}

// The raw text of an object or array result.
std::string_view rawView(od::value v, od::json_type type) {
    return type == od::json_type::object ? take(take(v.get_object()).raw_json()) : take(take(v.get_array()).raw_json());
}

// "12" -> 12; nullopt for anything but a plain decimal position.
std::optional<std::size_t> position(std::string_view key) {
    // At most four digits, so 9999 is the highest position and the sum below cannot overflow. "0"
    // passes but "07" does not, which leaves each position one spelling.
    if (key.empty() || key.size() > 4 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
    std::size_t n = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

static_assert(kPadding >= simdjson::SIMDJSON_PADDING);

// The body itself when its spare capacity is the parser's padding, else a padded copy.
simdjson::padded_string_view padded(const std::string& text, simdjson::padded_string& copy) {
    if (text.capacity() >= text.size() + simdjson::SIMDJSON_PADDING)
        return simdjson::padded_string_view(text.data(), text.size(), text.capacity());
    copy = simdjson::padded_string(text);
    return copy;
}

// A call's argument as a tree, built from simdjson's values directly (no
// second parse of its text): the change set of a writing call is a thousand
// bytes of nested objects, read on every save. `depth` counts the arrays and
// objects around the value, within the same bound as nestingWithin.
json treeOf(od::value v, std::size_t depth) {
    switch (take(v.type())) {
        case od::json_type::object: {
            if (++depth > wire::kMaxNesting) throw Malformed{};
            json tree = json::object();
            for (auto member : take(v.get_object())) {
                od::field f = take(std::move(member));
                const std::string_view key = take(f.unescaped_key());
                tree[std::string(key)] = treeOf(f.value(), depth);  // a repeated key: the last one counts
            }
            return tree;
        }
        case od::json_type::array: {
            if (++depth > wire::kMaxNesting) throw Malformed{};
            json tree = json::array();
            for (auto item : take(v.get_array())) tree.push_back(treeOf(take(std::move(item)), depth));
            return tree;
        }
        default: return toTree(v);
    }
}

}  // namespace

std::optional<Answer> answer(std::string body, bool packetAsText) {
    thread_local od::parser parser;
    simdjson::padded_string copy;
    try {
        const simdjson::padded_string_view text = padded(body, copy);
        od::document doc = take(parser.iterate(text));
        Answer a;
        // Where a packet result lies in the body: it becomes resultText once
        // the whole answer is read, without a copy.
        std::optional<std::pair<std::size_t, std::size_t>> packet;
        for (auto member : take(doc.get_object())) {
            od::field f = take(std::move(member));
            const std::string_view key = take(f.unescaped_key());
            od::value v = f.value();
            if (key == "ok") {
                a.okNamed = true;
                a.ok.reset();
                if (take(v.type()) == od::json_type::boolean) a.ok = take(v.get_bool());
            } else if (key == "error") {
                a.error.reset();
                if (take(v.type()) == od::json_type::string) a.error = std::string(take(v.get_string()));
            } else if (key == "change") {
                a.change.reset();
                if (take(v.type()) == od::json_type::string) a.change = std::string(take(v.get_string()));
            } else if (key == "result") {
                a.resultNamed = true;
                const od::json_type type = take(v.type());
                packet.reset();
                if (packetAsText && (type == od::json_type::object || type == od::json_type::array)) {
                    const std::string_view raw = rawView(v, type);
                    packet.emplace(static_cast<std::size_t>(raw.data() - text.data()), raw.size());
                    a.result = json();
                } else {
                    a.result = toTree(v);
                }
            } else if (key == "args") {
                a.args.reset();
                a.changed.reset();
                const od::json_type type = take(v.type());
                if (type == od::json_type::array) {
                    std::vector<json> args;
                    for (auto item : take(v.get_array())) args.push_back(toTree(take(std::move(item))));
                    a.args = std::move(args);
                } else if (type == od::json_type::object) {
                    std::vector<std::pair<std::size_t, json>> changed;
                    for (auto item : take(v.get_object())) {
                        od::field arg = take(std::move(item));
                        const auto at = position(take(arg.unescaped_key()));
                        if (!at) throw Malformed{};
                        changed.emplace_back(*at, toTree(arg.value()));
                    }
                    a.changed = std::move(changed);
                }
            }
        }
        // Nothing may follow the answer object.
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
        if (packet) {
            body.erase(0, packet->first);
            body.resize(packet->second);
            body.reserve(body.size() + kPadding);
            a.resultText = std::move(body);
        }
        return a;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

std::optional<Answer> packetAnswer(const std::string& body, const PacketReader& reader) {
    constexpr std::string_view kHead = R"({"ok":true,"result":{)";
    const std::string_view all(body);
    if (!reader || !all.starts_with(kHead) || body.capacity() < body.size() + kPadding) return std::nullopt;
    const std::string_view text = all.substr(kHead.size() - 1);
    const std::optional<std::size_t> end = reader(text);
    if (!end || *end >= text.size() || text[*end] != ',') return std::nullopt;
    // What follows the packet, as an object of its own: {"args":...}.
    std::string rest;
    rest.reserve(text.size() - *end + kPadding);
    rest.append(1, '{').append(text.substr(*end + 1));
    std::optional<Answer> a = answer(std::move(rest), false);
    // A second "ok" or "result" is left to the full reader, where the last counts.
    if (!a || a->okNamed || a->resultNamed) return std::nullopt;
    a->ok = true;
    a->okNamed = a->resultNamed = true;
    a->result = json();
    a->packetRead = true;
    return a;
}

std::optional<std::vector<json>> callArgs(const std::string& body) {
    thread_local od::parser parser;
    simdjson::padded_string padded(body);
    try {
        od::document doc = take(parser.iterate(padded));
        std::optional<std::vector<json>> args;
        for (auto member : take(doc.get_object())) {
            od::field f = take(std::move(member));
            // Anything but the one "args" list is left to the full reader.
            if (take(f.unescaped_key()) != "args" || args) return std::nullopt;
            od::value v = f.value();
            if (take(v.type()) != od::json_type::array) return std::nullopt;
            args.emplace();
            for (auto item : take(v.get_array()))
                args->push_back(treeOf(take(std::move(item)), 2));  // inside the body and its list
        }
        if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
        return args;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

}  // namespace remote::json_read
