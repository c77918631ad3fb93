/*
 * Adds a Server to the tree root, filled in by ServerSMBIOSInfoPublisher. The filter lets every
 * device pass by returning a default FilterReturn.
 */
#include "storage_library/operations/discoverServer.h"

#include "storage_library/operations/serverSMBIOSInfoPublisher.h"
#include "storage_library/schema/server.h"

namespace Operations {

Core::FilterReturn DiscoverServerFilter::filterImpl(Core::DevicePtr)
{
    return Core::FilterReturn();
}

DiscoverServer::DiscoverServer() : Core::DeviceOperation(PHASE_TOP_DOWN | PHASE_TOP_DOWN_ALSO | PHASE_ASSOCIATION) {}

Common::shared_ptr<Core::Filter> DiscoverServer::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverServerFilter());
}

Core::OperationReturn DiscoverServer::visit(Schema::ModRoot& root)
{
    Core::OperationReturn result(ATTR_VALUE_STATUS_SUCCESS);
    ServerSMBIOSInfoPublisher publisher;
    // A fresh Server is passed with the root. Success is returned whatever the publisher does.
    publisher.publish(Common::shared_ptr<Schema::Server>(new Schema::Server()), root);
    return result;
}

} // namespace Operations
