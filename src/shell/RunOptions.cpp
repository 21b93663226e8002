/*
 * Keeps one list of callbacks for the process and runs them in order over the same two objects, so
 * a later filler can overwrite what an earlier one set.
 */
#include "shell/RunOptions.h"

#include <utility>
#include <vector>

namespace shell {

namespace {

struct Entry
{
    int id;
    RunOptionsFiller fill;
};

std::vector<Entry>& Fillers()
{
    static std::vector<Entry> fillers;
    return fillers;
}

} // namespace

int AddRunOptionsFiller(RunOptionsFiller filler)
{
    // Ids count up from 1 and are not reused after a removal, so an old id cannot remove a newer
    // filler.
    static int next = 0;
    Fillers().push_back({++next, std::move(filler)});
    return next;
}

void RemoveRunOptionsFiller(int id)
{
    std::erase_if(Fillers(), [id](const Entry& e) { return e.id == id; });
}

void FillRunOptions(engine::RenderOptions& options, engine::RenderPlugins& plugins)
{
    // A copy: a filler may add or remove fillers.
    const std::vector<Entry> fillers = Fillers();
    for (const Entry& e : fillers)
        e.fill(options, plugins);
}

engine::RenderOptions CurrentRunOptions()
{
    engine::RenderOptions options;
    engine::RenderPlugins plugins;
    FillRunOptions(options, plugins);
    return options;
}

} // namespace shell
