// One hop of a load answered at once with a document made here: a data: URL, or the test document
// source's answer. An error in the document fails the load.
// Thread: TID_IO.
#pragma once

#include "cef/engine/network/BuiltInDocuments.h"
#include "cef/engine/network/Load.h"

namespace cef_engine {

class FixedJob : public Job {
public:
    FixedJob(Load* owner, DocumentResult result) : owner_(owner), result_(std::move(result)) {}
    void start() override;
    void cancel() override {}

private:
    Load* owner_;
    DocumentResult result_;
};

}  // namespace cef_engine
