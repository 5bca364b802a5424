#include "control/run_checks.h"

#include "control/external.h"
#include "control/inline_elements.h"
#include "control/listmode.h"
#include "core/element_codes.h"
#include "matter/layer.h"
#include "matter/wedge.h"
#include "optics/optics.h"

#include <cstdio>

namespace keltar {

namespace {

// The refusals the driver's dispatch makes itself, in its words: the
// elements that cannot stand inside a loop, and the end of a 21st save point.
struct InLoopRefusal {
    int element;
    const char* message;
    int code;
};
constexpr InLoopRefusal IN_LOOP[] = {
    {EL_BEAM, "<E> beam keyword cannot be used inside of loop", -22},
    {EL_SAVE, "<E> save keyword cannot be used inside of loop", -27},
    {EL_READ, "<E> restore keyword cannot be used inside of loop", -28},
    {EL_REACTION_TARGET, "<E> reaction-target keyword cannot be used inside of loop", -30},
    {EL_TARGET, "<E> target keyword cannot be used inside of loop", -31},
};
constexpr const char* SAVE_FAILED = "error happened at sisave routine";
constexpr const char* NOT_RUNNABLE = " not implementet in run in simain ";

int refuse(const char* message, int code) {
    puts(message);
    return code;
}

} // namespace

int refuse_inside_loop(int element) {
    for (const InLoopRefusal& r : IN_LOOP)
        if (r.element == element) return refuse(r.message, r.code);
    return 0;
}

int refuse_save_points() {
    return refuse(SAVE_FAILED, -27);
}

int refuse_not_runnable() {
    return refuse(NOT_RUNNABLE, -20);
}

int refuse_before_rays(const int* i_data, const Slots* d_data) {
    // Only whether a loop is open matters: every pass of a body meets the
    // same refusals as its first, and a loop reopens only after its endloop.
    LoopState loop;
    int save_points = 0; // a ray passes each save element once: none is inside a loop
    for (int e = 1; e < ELEMENT_ROWS; ++e) {
        const int code = i_data[e];
        if (code < EL_FIRST || code > EL_LAST) return refuse_not_runnable();
        if (code == EL_END) return 0;
        if (loop.loop_pos > 0)
            if (const int rc = refuse_inside_loop(code); rc != 0) return rc;
        int rc = 0;
        switch (code) {
        case EL_BEAM: rc = sibeam_refusal(e, d_data); break;
        case EL_SAVE:
            if (save_points_exceeded(++save_points)) rc = refuse_save_points();
            break;
        case EL_HBOOK: rc = refuse_histogram_entries(e, d_data); break;
        case EL_MATTER: rc = matter_refusal(e, d_data); break;
        case EL_WEDGE: rc = wedge_refusal(e, d_data); break;
        case EL_CALL:
            if (!external_loaded(e, d_data)) rc = -20;
            break;
        case EL_LOOP:
            rc = refuse_nested_loop(loop);
            loop.loop_pos = 1;
            break;
        case EL_ENDLOOP:
            rc = refuse_unopened_endloop(loop);
            loop.loop_pos = 0;
            break;
        default: break;
        }
        if (rc != 0) return rc;
    }
    return 0;
}

} // namespace keltar
