#pragma once
// Exactly-once changes: the ids of the client changes a call applies are
// written in the call's own transaction, each with a digest of the change's
// content, so that a change set sent again after its answer was lost skips
// what is already done, an id sent with other content is refused instead of
// skipped, and a change set that fails records nothing.
#include <soci/soci.h>

#include <set>
#include <string>

namespace appserver {

class AppliedChanges {
public:
    explicit AppliedChanges(soci::session& db) : db_(db) {}

    // Records the id with the digest of `content` for this call and says
    // whether the change must be applied now: false when an earlier call
    // already applied it with the same content (the change is skipped, as if
    // applied again). The id applied with other content is refused with a
    // MethodError. An id seen twice in one change set stands for one change
    // each time. Concurrent calls with the same id wait for each other: the
    // second one skips once the first commits.
    bool claim(const std::string& id, const std::string& content);

private:
    soci::session& db_;
    std::set<std::string> claimed_;  // ids recorded by this call
};

}  // namespace appserver
