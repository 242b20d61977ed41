#include "orvane/base/runtime.hpp"

namespace orv {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(asio::make_work_guard(io_)), blocking_(blocking_threads) {
    if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    guard_.reset();
    io_.stop();
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    blocking_.join();
}

}  // namespace orv
