/*
 * Runs a coroutine task to its end from ordinary blocking code, carrying its result or exception
 * out through locals that the wrapper coroutine captures by reference.
 */
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <variant>

namespace quillfen::test {

template <typename T> T await(QCoro::Task<T> task) {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace();
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    // A task that finishes without suspending has already called quit(), which does nothing before
    // exec(); entering the loop then would block for good.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace quillfen::test
