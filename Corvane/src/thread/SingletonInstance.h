// One process-wide instance of T, created on first use. Used as a base of T:
//   class Foo : public SingletonInstance<Foo> { friend class SingletonInstance<Foo>; Foo(); ... };
#pragma once

#include <atomic>
#include <mutex>

template <typename T>
class SingletonInstance {
public:
    // The instance, created with T's default constructor on first use. The constructor runs
    // on the calling thread under the type's mutex; when it throws, nothing is stored and the
    // exception reaches the caller.
    static T* getInstance()
    {
        T* existing = instancePointer.load(std::memory_order_acquire);
        if (existing != nullptr)
            return existing;
        std::lock_guard<std::mutex> lock(instanceMutex);
        existing = instancePointer.load(std::memory_order_relaxed);
        if (existing == nullptr) {
            existing = new T();
            instancePointer.store(existing, std::memory_order_release);
        }
        return existing;
    }

    // The instance when one was made, without waiting or making one: nullptr before the first
    // getInstance ends (also on the thread that runs T's constructor).
    static T* madeInstance() { return instancePointer.load(std::memory_order_acquire); }

    // Calls visit(instance) under the type's mutex when an instance exists, so that it cannot be
    // deleted meanwhile; never creates one. False when there was none.
    template <typename Visit>
    static bool withExistingInstance(Visit&& visit)
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        T* existing = instancePointer.load(std::memory_order_acquire);
        if (existing == nullptr)
            return false;
        visit(*existing);
        return true;
    }

    // Deletes the instance, if there is one; the next getInstance creates a new one.
    static void destroyInstance()
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        T* existing = instancePointer.exchange(nullptr, std::memory_order_acq_rel);
        delete existing;
    }

    // Forgets the instance without deleting it and hands it to the caller (null when there was
    // none); the next getInstance creates a new one. For an instance that must outlive the call
    // that ends it (a window deleted later by its event loop).
    static T* releaseInstance()
    {
        std::lock_guard<std::mutex> lock(instanceMutex);
        return instancePointer.exchange(nullptr, std::memory_order_acq_rel);
    }

protected:
    SingletonInstance() = default;
    ~SingletonInstance() = default;

private:
    // Named apart from ThreadInstance's members, which the thread classes also inherit.
    static inline std::atomic<T*> instancePointer{nullptr};
    static inline std::mutex instanceMutex;
};
