// The whole exported interface of the platform library: one header per family.
#pragma once

#include "kiv_export.h"

#if __has_include("kiv_core.h")
#include "kiv_core.h"
#endif
#if __has_include("kiv_thread.h")
#include "kiv_thread.h"
#endif
#if __has_include("kiv_task.h")
#include "kiv_task.h"
#endif
#if __has_include("kiv_wait.h")
#include "kiv_wait.h"
#endif
#if __has_include("kiv_memory.h")
#include "kiv_memory.h"
#endif
#if __has_include("kiv_list.h")
#include "kiv_list.h"
#endif
#if __has_include("kiv_random.h")
#include "kiv_random.h"
#endif
#if __has_include("kiv_time.h")
#include "kiv_time.h"
#endif
#if __has_include("kiv_framerate.h")
#include "kiv_framerate.h"
#endif
#if __has_include("kiv_file.h")
#include "kiv_file.h"
#endif
#if __has_include("kiv_syspath.h")
#include "kiv_syspath.h"
#endif
#if __has_include("kiv_debug.h")
#include "kiv_debug.h"
#endif
#if __has_include("kiv_errorlog.h")
#include "kiv_errorlog.h"
#endif
#if __has_include("kiv_input.h")
#include "kiv_input.h"
#endif
#if __has_include("kiv_touch.h")
#include "kiv_touch.h"
#endif
#if __has_include("kiv_cursor.h")
#include "kiv_cursor.h"
#endif
#if __has_include("kiv_window.h")
#include "kiv_window.h"
#endif
#if __has_include("kiv_sound.h")
#include "kiv_sound.h"
#endif
#if __has_include("kiv_video.h")
#include "kiv_video.h"
#endif
#if __has_include("kiv_moviesprite.h")
#include "kiv_moviesprite.h"
#endif
#if __has_include("kiv_render.h")
#include "kiv_render.h"
#endif
#if __has_include("kiv_sprite.h")
#include "kiv_sprite.h"
#endif
#if __has_include("kiv_effect.h")
#include "kiv_effect.h"
#endif
#if __has_include("kiv_font.h")
#include "kiv_font.h"
#endif
#if __has_include("kiv_pixels.h")
#include "kiv_pixels.h"
#endif
#if __has_include("kiv_filter.h")
#include "kiv_filter.h"
#endif
#if __has_include("kiv_animation.h")
#include "kiv_animation.h"
#endif
#if __has_include("kiv_button.h")
#include "kiv_button.h"
#endif
#if __has_include("kiv_number.h")
#include "kiv_number.h"
#endif
#if __has_include("kiv_textfield.h")
#include "kiv_textfield.h"
#endif
#if __has_include("kiv_thumbnail.h")
#include "kiv_thumbnail.h"
#endif
