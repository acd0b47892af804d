// The speech commands, through speech-dispatcher's spd-say.
#pragma once

#include "support/command_table.hpp"

namespace kivor {

CommandAnswer run_tts_speak(CommandCall& call);
CommandAnswer run_tts_stop(CommandCall& call);
CommandAnswer run_tts_available(CommandCall& call);

}  // namespace kivor
