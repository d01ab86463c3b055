// The access rules of a server pipe: LOCAL SERVICE and the administrators may read and write,
// and so may the user the server runs as (read, write data, attributes and extended attributes,
// but not create further instances). Owns the SIDs, the access list and the descriptor.
#pragma once

#include <vector>

#include "platform/win32.h"

class PipeAccessRules {
public:
    PipeAccessRules();
    ~PipeAccessRules();
    PipeAccessRules(const PipeAccessRules&) = delete;
    PipeAccessRules& operator=(const PipeAccessRules&) = delete;

    // False when the rules could not be built.
    bool valid() const { return descriptor_ != nullptr; }
    // Security attributes with these rules; the handle is not inheritable.
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

    // Rights of the server's user: the generic file write rights without
    // FILE_CREATE_PIPE_INSTANCE, plus GENERIC_READ.
    static constexpr DWORD kUserRights = 0x80120112u;

private:
    bool build();

    PSID localService_ = nullptr;
    PSID administrators_ = nullptr;
    std::vector<BYTE> user_;
    PACL acl_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};
