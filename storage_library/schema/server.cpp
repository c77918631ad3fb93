/*
 * Models the machine as a top-level device named by an identity string set after construction. Its
 * unique id is "SERVER:" followed by that identity, and Equals compares identities, so every
 * server still without an identity compares equal and has the id "SERVER:".
 */
#include "storage_library/schema/server.h"

#include "storage_library/schema/schemaDevice.h"

#include <utility>

namespace Schema {

Server::Server()
{
    setAttribute(Core::AttributePair(ATTR_NAME_TYPE, ATTR_VALUE_TYPE_SERVER));
}

// The identity is copied, and the operation registry starts empty.
Server::Server(const Server& other)
    : Common::CloneableInherit<Core::DeviceComposite, Core::DevicePtr, Server>(other),
      DeviceOperationRegistry<Server>(),
      identity_(other.identity_)
{
}

Server::~Server() = default;

void Server::SetIdentity(std::string identity)
{
    identity_ = std::move(identity);
    // Called only after the new identity is stored, so anything it reads already sees the new
    // value.
    NoteIdentityChanged();
}

bool Server::Equals(const Core::Device& other) const
{
    const Server* server = asSameClass<Server>(other);
    return server != nullptr && server->identity_ == identity_;
}

std::string Server::GetUniqueIdImpl() const
{
    return "SERVER:" + identity_;
}

Core::OperationReturn Server::Accept(Core::VisitorDevice& visitor)
{
    return acceptAs<VisitorServer>(visitor, *this);
}

} // namespace Schema
