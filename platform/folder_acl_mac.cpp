#include "platform/folder_walk.h"

#include <cerrno>
#include <membership.h>
#include <sys/acl.h>

namespace Platform {
namespace {

// Every kind of change an allow entry may grant, as ls -le names them: write, append, add_file,
// add_subdirectory, delete, delete_child, writeattr, writeextattr, writesecurity, chown.
constexpr acl_perm_t changes[] = {
    ACL_WRITE_DATA,     ACL_APPEND_DATA,  ACL_ADD_FILE,         ACL_ADD_SUBDIRECTORY,
    ACL_DELETE,         ACL_DELETE_CHILD, ACL_WRITE_ATTRIBUTES, ACL_WRITE_EXTATTRIBUTES,
    ACL_WRITE_SECURITY, ACL_CHANGE_OWNER};

bool grantsChange(acl_entry_t entry)
{
    acl_permset_t permissions = nullptr;
    if (acl_get_permset(entry, &permissions) != 0) {
        return true;
    }
    for (const acl_perm_t change : changes) {
        if (acl_get_perm_np(permissions, change) != 0) {
            return true;
        }
    }
    return false;
}

// Whether the entry is root's or the administrators' groups'.
bool trusted(acl_entry_t entry)
{
    void* qualifier = acl_get_qualifier(entry);
    if (qualifier == nullptr) {
        return false;
    }
    id_t id = 0;
    int type = 0;
    const bool known = mbr_uuid_to_id(static_cast<const unsigned char*>(qualifier), &id, &type) == 0;
    acl_free(qualifier);
    return known && ((type == ID_TYPE_UID && id == 0) || (type == ID_TYPE_GID && isAdministratorsGroup(id)));
}

} // namespace

bool aclLetsOthersWrite(const FileDescriptor& folder)
{
    acl_t acl = acl_get_fd_np(folder.get(), ACL_TYPE_EXTENDED);
    if (acl == nullptr) {
        // No ACL at all.
        return errno != ENOENT;
    }
    bool found = false;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; !found && acl_get_entry(acl, which, &entry) == 0;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (acl_get_tag_type(entry, &tag) != 0) {
            found = true;
        } else if (tag == ACL_EXTENDED_ALLOW && grantsChange(entry)) {
            found = !trusted(entry);
        }
    }
    acl_free(acl);
    return found;
}

} // namespace Platform
