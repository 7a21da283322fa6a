/*
 * Makes one factory on first use, holding a reference to the platform's shared web session.
 */
#include "Plugins/wkwebview-engine/HLNWKProcessPoolFactory.h"

HLNWKProcessPoolFactory::HLNWKProcessPoolFactory()
    : m_sharedPool(plat::WebSession::shared())
{
}

HLNWKProcessPoolFactory& HLNWKProcessPoolFactory::sharedFactory()
{
    static HLNWKProcessPoolFactory factory;
    return factory;
}
