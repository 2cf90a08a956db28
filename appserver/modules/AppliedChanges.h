#pragma once
// Exactly-once changes: the ids of the client changes a call applies are
// written in the call's own transaction, each with a digest of the change's
// content, so that a change set sent again after its answer was lost skips
// what is already done, an id sent with other content is refused instead of
// skipped, and a change set that fails records nothing. With tokens the
// digest also holds the caller's identity: a caller with another token that
// sends the same id is refused like other content.
#include "remote/Server.h"

#include <soci/soci.h>

#include <set>
#include <string>
#include <utility>

namespace appserver {

class AppliedChanges {
public:
    // `caller` is who sends the changes (see remote::callerIdentity()), ""
    // without tokens.
    explicit AppliedChanges(soci::session& db, std::string caller = remote::callerIdentity())
        : db_(db), caller_(std::move(caller)) {}

    // Records the id with the digest of `content` and the caller for this
    // call and says whether the change must be applied now: false when an
    // earlier call already applied it with the same content for the same
    // caller (the change is skipped, as if applied again). The id applied
    // with other content or for another caller is refused with a
    // MethodError. An id seen twice in one change set stands for one change
    // each time. Concurrent calls with the same id wait for each other: the
    // second one skips once the first commits.
    bool claim(const std::string& id, const std::string& content);

    // A change's id with the digest of its content for a caller and the
    // time it is recorded with, taken before the call's transaction: they
    // need no database.
    struct Claim {
        std::string id;
        std::string digest;
        std::string at;
    };
    static Claim claimOf(const std::string& id, const std::string& content,
                         const std::string& caller = remote::callerIdentity());
    // As claim(id, content), with the digest claimOf took beforehand for
    // the same caller.
    bool claim(const Claim& change);

private:
    soci::session& db_;
    std::string caller_;
    std::set<std::string> claimed_;  // ids recorded by this call
};

}  // namespace appserver
