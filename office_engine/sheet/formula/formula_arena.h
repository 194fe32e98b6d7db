#pragma once

#include "office_engine/sheet/formula/formula_node.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kivo::sheet {

// Memory for the nodes of many formulas parsed together, as a recalculation parses every formula
// of a workbook: taken from large blocks instead of one heap allocation per node, and given back
// whole when the arena is cleared or goes. It must outlive every tree made in it.
class FormulaArena {
public:
    FormulaArena() = default;
    FormulaArena(const FormulaArena&) = delete;
    FormulaArena& operator=(const FormulaArena&) = delete;

    template <typename T, typename... Args>
    FormulaNodePtr make(Args&&... args) {
        T* node = new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
        static_cast<FormulaNode*>(node)->inArena_ = true;
        return FormulaNodePtr(node);
    }

    // Gives every block back; no tree made here may be alive.
    void clear();

private:
    static constexpr size_t kBlockSize = 64 * 1024;
    void* allocate(size_t size, size_t alignment);

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    size_t left_ = 0;
};

} // namespace kivo::sheet
