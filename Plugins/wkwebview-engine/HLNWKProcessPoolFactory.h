#pragma once
// HLNWKProcessPoolFactory: hands every web view the engine builds the one process-wide
// web session (cookies, caches and storage shared by all web views of the process, the
// in-app browser's included). sharedFactory() is made once, on first use, and lives for
// the process; any thread.
#include "platform/web/WebSession.h"

class HLNWKProcessPoolFactory {
public:
    static HLNWKProcessPoolFactory& sharedFactory();

    plat::WebSession& sharedProcessPool() const { return m_sharedPool; }

private:
    HLNWKProcessPoolFactory();
    plat::WebSession& m_sharedPool;
};
