/*
 * Runs a thread that carries out one read and one write at a time, handed over through a shared
 * struct. The begin functions fill in a request under the lock and return; helper_main does the
 * work with the lock released and stores the outcome; the end functions wait for it and collect
 * it. One condition variable signals in both directions, so a wakeup may be meant for the other
 * side and each wait checks its own condition again.
 */
#include "support/io_helper.h"

#include "support/platform.h"

#include <cerrno>
#include <new>
#include <pthread.h>

struct io_helper {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    pthread_t thread;
    bool stopping;

    // The read under way, and its result once done.
    bool reading;
    // Separate from reading, which stays set until io_read_end: without it the helper would repeat
    // a finished read that the caller has not collected yet.
    bool read_done;
    int read_fd;
    void* read_buffer;
    size_t read_size;
    ssize_t read_result;
    int read_error;

    // The write under way.
    bool writing;
    // A write needs no done flag: the helper clears writing once write_error is set.
    int write_fd;
    const void* write_data;
    size_t write_size;
    int write_error;
};

namespace {

// The helper needs little stack: it only reads and writes.
constexpr size_t helper_stack = 64 * 1024;

void* helper_main(void* argument)
{
    auto* h = static_cast<io_helper*>(argument);
    pthread_mutex_lock(&h->lock);
    for (;;) {
        // A write first: its buffer is the one the caller waits for soonest.
        if (h->writing) {
            // The request is copied while locked, then the lock is let go, so that the caller can
            // begin a read while the write runs.
            int fd = h->write_fd;
            const void* data = h->write_data;
            size_t size = h->write_size;
            pthread_mutex_unlock(&h->lock);
            // errno belongs to the thread that made the call, so it has to reach the caller
            // through the struct.
            int error = write_all(fd, data, size) ? 0 : errno;
            pthread_mutex_lock(&h->lock);
            h->write_error = error;
            h->writing = false;
            pthread_cond_broadcast(&h->changed);
        } else if (h->reading && !h->read_done) {
            int fd = h->read_fd;
            void* buffer = h->read_buffer;
            size_t size = h->read_size;
            pthread_mutex_unlock(&h->lock);
            ssize_t n = read_some(fd, buffer, size);
            int error = n < 0 ? errno : 0;
            pthread_mutex_lock(&h->lock);
            h->read_result = n;
            h->read_error = error;
            h->read_done = true;
            pthread_cond_broadcast(&h->changed);
        } else if (h->stopping) {
            // Reached only with no request waiting, so work begun before the stop is still carried
            // out.
            break;
        } else {
            pthread_cond_wait(&h->changed, &h->lock);
        }
    }
    pthread_mutex_unlock(&h->lock);
    return nullptr;
}

} // namespace

io_helper* io_helper_start()
{
    // The empty braces zero the flags, which the thread reads as soon as it runs.
    auto* h = new (std::nothrow) io_helper{};
    if (h == nullptr)
        return nullptr;
    pthread_mutex_init(&h->lock, nullptr);
    pthread_cond_init(&h->changed, nullptr);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, helper_stack);
    // A thread that cannot be made is no failure: the caller does the work.
    int made = pthread_create(&h->thread, &attributes, helper_main, h);
    pthread_attr_destroy(&attributes);
    if (made != 0) {
        pthread_cond_destroy(&h->changed);
        pthread_mutex_destroy(&h->lock);
        delete h;
        return nullptr;
    }
    return h;
}

void io_helper_stop(io_helper* h)
{
    if (h == nullptr)
        return;
    pthread_mutex_lock(&h->lock);
    // A finished read that was not collected does not hold up the stop; its result is dropped.
    while (h->writing || (h->reading && !h->read_done))
        pthread_cond_wait(&h->changed, &h->lock);
    h->stopping = true;
    pthread_cond_broadcast(&h->changed);
    pthread_mutex_unlock(&h->lock);
    // The thread still uses the lock on its way out, so it must have ended before the lock and the
    // condition are destroyed.
    pthread_join(h->thread, nullptr);
    pthread_cond_destroy(&h->changed);
    pthread_mutex_destroy(&h->lock);
    delete h;
}

// Overwrites the read fields without waiting, so an earlier read must have been ended first.
void io_read_begin(io_helper* h, int fd, void* buffer, size_t size)
{
    pthread_mutex_lock(&h->lock);
    h->reading = true;
    h->read_done = false;
    h->read_fd = fd;
    h->read_buffer = buffer;
    h->read_size = size;
    pthread_cond_broadcast(&h->changed);
    pthread_mutex_unlock(&h->lock);
}

// Needs a read that was begun: only the helper sets read_done, and without a request this wait
// would not end.
ssize_t io_read_end(io_helper* h, int* error)
{
    pthread_mutex_lock(&h->lock);
    while (!h->read_done)
        pthread_cond_wait(&h->changed, &h->lock);
    h->reading = false;
    h->read_done = false;
    *error = h->read_error;
    ssize_t result = h->read_result;
    pthread_mutex_unlock(&h->lock);
    return result;
}

// Like io_read_begin, it does not wait for an earlier write, and it clears an errno that
// io_write_end has not collected.
void io_write_begin(io_helper* h, int fd, const void* data, size_t size)
{
    pthread_mutex_lock(&h->lock);
    h->writing = true;
    h->write_fd = fd;
    h->write_data = data;
    h->write_size = size;
    h->write_error = 0;
    pthread_cond_broadcast(&h->changed);
    pthread_mutex_unlock(&h->lock);
}

int io_write_end(io_helper* h)
{
    pthread_mutex_lock(&h->lock);
    while (h->writing)
        pthread_cond_wait(&h->changed, &h->lock);
    int error = h->write_error;
    // Cleared so that a failure is given once and does not turn up again at an end without a
    // write.
    h->write_error = 0;
    pthread_mutex_unlock(&h->lock);
    return error;
}
