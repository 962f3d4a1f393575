#pragma once

#include <QtGlobal>

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

// The one process-wide registry every part of the program reaches its
// collaborators through. Singletons are created on first lookup and live until
// the process ends; tests call reset() between cases.
class ServiceLocator final
{
public:
    static ServiceLocator &instance();

    template <typename T>
    void registerSingleton(std::shared_ptr<T> instance)
    {
        Entry e;
        e.instance = std::move(instance);
        m_entries[std::type_index(typeid(T))] = std::move(e);
    }

    template <typename T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> factory)
    {
        Entry e;
        e.lazy = [factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); };
        m_entries[std::type_index(typeid(T))] = std::move(e);
    }

    // A factory creates a new instance on every lookup; its arguments are
    // given by the caller of create<T>(args...).
    template <typename T, typename... Args>
    void registerFactory(std::function<std::shared_ptr<T>(Args...)> factory)
    {
        Entry e;
        e.factory = std::move(factory);
        m_entries[std::type_index(typeid(T))] = std::move(e);
    }

    template <typename T>
    [[nodiscard]] bool isRegistered() const
    {
        return m_entries.contains(std::type_index(typeid(T)));
    }

    template <typename T>
    [[nodiscard]] bool isCreated() const
    {
        auto it = m_entries.find(std::type_index(typeid(T)));
        return it != m_entries.end() && it->second.instance != nullptr;
    }

    template <typename T>
    T &get()
    {
        auto it = m_entries.find(std::type_index(typeid(T)));
        if (it == m_entries.end())
            throw std::logic_error(std::string("di: type is not registered: ") + typeid(T).name());
        Entry &e = it->second;
        if (!e.instance) {
            if (!e.lazy)
                throw std::logic_error(std::string("di: type is a factory, use create(): ") + typeid(T).name());
            // The factory may look up other services, which may rehash the map:
            // keep the factory alive and store through a fresh lookup.
            auto lazy = e.lazy;
            auto made = lazy();
            m_entries[std::type_index(typeid(T))].instance = made;
            return *static_cast<T *>(made.get());
        }
        return *static_cast<T *>(e.instance.get());
    }

    template <typename T, typename... Args>
    std::shared_ptr<T> create(Args... args)
    {
        auto it = m_entries.find(std::type_index(typeid(T)));
        if (it == m_entries.end())
            throw std::logic_error(std::string("di: type is not registered: ") + typeid(T).name());
        auto *f = std::any_cast<std::function<std::shared_ptr<T>(Args...)>>(&it->second.factory);
        if (!f)
            throw std::logic_error(std::string("di: no factory with these arguments: ") + typeid(T).name());
        return (*f)(std::move(args)...);
    }

    void unregister(const std::type_info &type) { m_entries.erase(std::type_index(type)); }
    template <typename T>
    void unregister() { unregister(typeid(T)); }

    // Drops every registration and instance (tests only: in the product,
    // services are never torn down).
    void reset() { m_entries.clear(); }

private:
    struct Entry {
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>()> lazy;
        std::any factory;
    };
    std::unordered_map<std::type_index, Entry> m_entries;
};

// The accessor the whole program uses: di<ServiceTerminals>().
template <typename T>
inline T &di()
{
    return ServiceLocator::instance().get<T>();
}
