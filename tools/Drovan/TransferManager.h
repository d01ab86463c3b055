// The transfer worker's one thread: it idles until it is asked to stop.
#pragma once

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

class TransferManager : public SingletonInstance<TransferManager>, public ThreadInstance {
    friend class SingletonInstance<TransferManager>;

public:
    using SingletonInstance<TransferManager>::getInstance;

protected:
    void run() override;

private:
    TransferManager();
};
