// The shell interface's default entries: what a shell that has nothing to do
// for a call does (nothing, and the run goes on), filled in once into every
// entry a record leaves null.
#include "kit/metafile/shell.h"

// The default entry of any signature.
template <class... A>
static RunStatus go_on(void *, A...)
{
    return RunStatus::Go;
}

// Sets *entry to the default of its own signature when it is null.
template <class... A>
static void fill(RunStatus (**entry)(void *, A...))
{
    if (*entry == nullptr)
        *entry = go_on<A...>;
}

void shell_fill_defaults(ShellInterface *s)
{
    fill(&s->poll);
    fill(&s->begin_picture);
    fill(&s->vdc_extent);
    fill(&s->line);
    fill(&s->text);
    fill(&s->box_text);
    fill(&s->rect);
    fill(&s->circle);
    fill(&s->circle_outline);
    fill(&s->arc);
    fill(&s->filled_box);
    fill(&s->rounded_box);
    fill(&s->arc90);
    fill(&s->arc90_thick);
}
