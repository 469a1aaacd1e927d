// The functions bound from each shared library, one X-macro list per library.
// Add a name here before calling it through zv::ff; the libraries are not linked,
// so a direct call of a library function fails at link time.
#pragma once
// clang-format off

#define ZV_AVUTIL_FUNCS(X)                                                                    \
    X(av_malloc) X(av_mallocz) X(av_realloc) X(av_free) X(av_freep) X(av_strdup)               \
    X(av_strlcpy) X(av_strstart) X(av_stristart) X(av_strcasecmp) X(av_strncasecmp)            \
    X(av_fast_malloc) X(av_fast_realloc) X(av_log) X(av_vlog) X(av_log_default_callback)       \
    X(av_log_get_level) X(av_log_set_level) X(av_log_set_callback) X(av_log_set_flags)        \
    X(av_log_format_line2) X(av_default_item_name) X(av_strerror) X(av_gcd) X(av_reduce)       \
    X(av_rescale) X(av_rescale_q) X(av_rescale_q_rnd) X(av_rescale_rnd) X(av_compare_ts)       \
    X(av_find_nearest_q_idx) X(av_d2q) X(av_mul_q) X(av_div_q) X(av_add_q) X(av_sub_q)         \
    X(av_nearer_q) X(av_get_pix_fmt) X(av_get_pix_fmt_name) X(av_pix_fmt_desc_get)             \
    X(av_pix_fmt_desc_next) X(av_pix_fmt_desc_get_id) X(av_get_bits_per_pixel)                \
    X(av_get_padded_bits_per_pixel) X(av_pix_fmt_count_planes) X(av_get_pix_fmt_string)       \
    X(av_get_sample_fmt) X(av_get_sample_fmt_name) X(av_get_bytes_per_sample)                  \
    X(av_sample_fmt_is_planar) X(av_get_packed_sample_fmt) X(av_get_planar_sample_fmt)         \
    X(av_samples_get_buffer_size) X(av_samples_alloc) X(av_samples_copy)                       \
    X(av_samples_set_silence) X(av_samples_fill_arrays) X(av_frame_alloc) X(av_frame_free)     \
    X(av_frame_unref) X(av_frame_ref) X(av_frame_move_ref) X(av_frame_clone)                   \
    X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_is_writable) X(av_frame_copy)  \
    X(av_frame_copy_props) X(av_frame_get_side_data) X(av_image_alloc)                         \
    X(av_image_fill_arrays) X(av_image_get_buffer_size) X(av_image_copy)                       \
    X(av_image_copy_plane) X(av_image_fill_linesizes) X(av_image_copy_to_buffer)               \
    X(av_image_check_size) X(av_image_check_sar) X(av_dict_get) X(av_dict_set)                 \
    X(av_dict_set_int) X(av_dict_copy) X(av_dict_free) X(av_dict_count) X(av_dict_parse_string) \
    X(av_opt_find) X(av_opt_find2) X(av_opt_set) X(av_opt_get) X(av_opt_set_int)               \
    X(av_opt_get_int) X(av_opt_set_double) X(av_opt_get_double) X(av_opt_set_q)               \
    X(av_opt_set_bin) X(av_opt_set_pixel_fmt) X(av_opt_set_sample_fmt)                         \
    X(av_opt_set_image_size) X(av_opt_set_chlayout) X(av_opt_set_defaults) X(av_opt_next)      \
    X(av_opt_child_next) X(av_opt_child_class_iterate) X(av_opt_set_dict) X(av_opt_set_dict2)  \
    X(av_opt_free) X(av_opt_copy) X(av_opt_is_set_to_default_by_name) X(av_gettime)            \
    X(av_gettime_relative) X(av_usleep) X(av_parse_video_size) X(av_parse_video_rate)          \
    X(av_parse_time) X(av_parse_ratio) X(av_get_media_type_string)                             \
    X(av_get_picture_type_char) X(av_audio_fifo_alloc) X(av_audio_fifo_free)                   \
    X(av_audio_fifo_write) X(av_audio_fifo_read) X(av_audio_fifo_peek) X(av_audio_fifo_size)   \
    X(av_audio_fifo_space) X(av_audio_fifo_drain) X(av_audio_fifo_realloc)                     \
    X(av_audio_fifo_reset) X(av_fifo_alloc2) X(av_fifo_freep2) X(av_fifo_write)                \
    X(av_fifo_read) X(av_fifo_peek) X(av_fifo_can_read) X(av_fifo_can_write)                   \
    X(av_fifo_drain2) X(av_fifo_reset2) X(av_fifo_grow2) X(av_channel_layout_default)          \
    X(av_channel_layout_uninit) X(av_channel_layout_copy) X(av_channel_layout_describe)        \
    X(av_channel_layout_compare) X(av_channel_layout_from_mask)                                \
    X(av_channel_layout_from_string) X(av_channel_layout_check) X(av_channel_name)             \
    X(av_get_channel_layout_string) X(av_get_channel_layout_nb_channels)                       \
    X(av_get_default_channel_layout) X(av_buffer_alloc) X(av_buffer_unref) X(av_buffer_ref)    \
    X(av_get_time_base_q) X(av_cpu_count) X(av_display_rotation_get) X(av_int_list_length_for_size) \
    X(av_get_token) X(av_match_name) X(av_version_info) X(avutil_version)                      \
    X(av_tx_init) X(av_tx_uninit)                                                             \
    X(av_display_rotation_set) X(av_display_matrix_flip)

// loader.cpp expands each list three times: to define the pointers as null, to fill them by dlsym
// and to reset them to null on unload. X(av_packet_alloc) becomes decltype(&::av_packet_alloc)
// av_packet_alloc = nullptr, then a BindFunc call with the text "av_packet_alloc". So a name must
// be declared in the library's headers, spelled exactly as exported, and stand in one list only,
// since a second entry would define the same pointer twice.
#define ZV_AVCODEC_FUNCS(X)                                                                   \
    X(avcodec_find_decoder) X(avcodec_find_decoder_by_name) X(avcodec_find_encoder)            \
    X(avcodec_find_encoder_by_name) X(avcodec_alloc_context3) X(avcodec_free_context)          \
    X(avcodec_parameters_to_context) X(avcodec_parameters_from_context)                        \
    X(avcodec_parameters_copy) X(avcodec_parameters_alloc) X(avcodec_parameters_free)          \
    X(avcodec_open2) X(avcodec_close) X(avcodec_send_packet) X(avcodec_receive_frame)          \
    X(avcodec_send_frame) X(avcodec_receive_packet) X(avcodec_flush_buffers)                   \
    X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) X(avsubtitle_free)                  \
    X(avcodec_string) X(avcodec_get_name) X(avcodec_descriptor_get)                            \
    X(avcodec_descriptor_get_by_name) X(avcodec_get_class) X(avcodec_get_type)                 \
    X(av_codec_iterate) X(av_codec_is_encoder) X(av_codec_is_decoder)                          \
    X(avcodec_align_dimensions2) X(av_get_bits_per_sample) X(av_get_exact_bits_per_sample)     \
    X(av_get_profile_name) X(avcodec_profile_name) X(avcodec_find_best_pix_fmt_of_list)        \
    X(avcodec_pix_fmt_to_codec_tag) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)    \
    X(av_packet_ref) X(av_packet_clone) X(av_packet_rescale_ts) X(av_new_packet)               \
    X(av_packet_move_ref) X(av_packet_copy_props) X(av_packet_get_side_data)                   \
    X(av_packet_new_side_data) X(av_packet_make_writable) X(av_grow_packet)                    \
    X(av_shrink_packet) X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init)                   \
    X(av_bsf_send_packet) X(av_bsf_receive_packet) X(av_bsf_free) X(av_bsf_list_parse_str)     \
    X(av_bsf_flush) X(av_bsf_get_null_filter) X(av_parser_init) X(av_parser_parse2)            \
    X(av_parser_close) X(av_rdft_init) X(av_rdft_calc) X(av_rdft_end) X(avcodec_version)       \
    X(avcodec_get_hw_config) X(av_cpb_properties_alloc)

// The prefix does not tell the library: av_codec_get_id and av_codec_get_tag belong here, while
// av_codec_iterate is in the codec list. dlsym also searches what a library depends on, so a codec
// function listed here would still bind, but its pointer would then follow the loading and
// unloading of libavformat. The reverse mistake fails, because libavcodec does not depend on
// libavformat. Keep // comments out of a list: the closing backslash would draw the next line into
// the comment.
#define ZV_AVFORMAT_FUNCS(X)                                                                  \
    X(avformat_open_input) X(avformat_find_stream_info) X(avformat_close_input)                \
    X(avformat_alloc_context) X(avformat_free_context) X(avformat_alloc_output_context2)       \
    X(avformat_new_stream) X(av_new_program) X(av_program_add_stream_index) \
    X(avformat_write_header) X(avformat_init_output) X(av_interleaved_write_frame)             \
    X(av_write_frame) X(av_write_trailer) X(av_read_frame) X(av_read_play) X(av_read_pause)    \
    X(av_seek_frame) X(avformat_seek_file) X(avformat_flush) X(av_find_input_format)           \
    X(av_guess_format) X(av_guess_codec) X(av_guess_frame_rate) X(av_guess_sample_aspect_ratio) \
    X(av_find_best_stream) X(av_find_program_from_stream) X(av_dump_format)                    \
    X(av_demuxer_iterate) X(av_muxer_iterate) X(avio_open) X(avio_open2) X(avio_closep)        \
    X(avio_close) X(avio_alloc_context) X(avio_context_free) X(avio_size) X(avio_seek)         \
    X(avio_feof) X(avio_flush) X(avio_write) X(avio_read) X(avio_w8) X(avio_find_protocol_name) \
    X(avio_enum_protocols) X(avio_check) X(avformat_query_codec) X(av_codec_get_id)            \
    X(av_codec_get_tag) X(av_codec_get_tag2) X(av_filename_number_test) X(av_sdp_create)       \
    X(av_pkt_dump_log2) X(avformat_network_init) X(avformat_match_stream_specifier)            \
    X(avformat_get_class) X(av_stream_get_parser) X(av_stream_get_end_pts)                     \
    X(av_stream_get_side_data) X(av_stream_new_side_data) X(avformat_transfer_internal_stream_timing_info) \
    X(av_stream_get_codec_timebase) X(av_get_frame_filename) X(avformat_version)               \
    X(av_probe_input_format) X(av_probe_input_buffer2) X(av_get_output_timestamp)             \
    X(avformat_index_get_entries_count) X(avformat_index_get_entry) X(av_add_index_entry)

// Loading this library maps the ones it depends on but binds only this list, so the set given to
// LoadLibs has to name the others too. LinkFilterChain, for one, takes avfilter_graph_parse_ptr
// from here and av_strdup from the libavutil list, and a pointer not bound is null. Inline header
// functions have no exported symbol and do not belong in a list: frame_rate.cpp calls av_q2d
// directly, without ff::.
#define ZV_AVFILTER_FUNCS(X)                                                                  \
    X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free)                     \
    X(avfilter_graph_create_filter) X(avfilter_graph_parse_ptr) X(avfilter_graph_parse2)       \
    X(avfilter_graph_config) X(avfilter_link) X(avfilter_inout_alloc) X(avfilter_inout_free)   \
    X(av_buffersrc_add_frame) X(av_buffersrc_add_frame_flags) X(av_buffersrc_write_frame)      \
    X(av_buffersrc_parameters_alloc) X(av_buffersrc_parameters_set) X(av_buffersrc_close)      \
    X(av_buffersrc_get_nb_failed_requests) X(av_buffersink_get_frame)                          \
    X(av_buffersink_get_frame_flags) X(av_buffersink_get_samples) X(av_buffersink_get_time_base) \
    X(av_buffersink_get_w) X(av_buffersink_get_h) X(av_buffersink_get_format)                  \
    X(av_buffersink_get_sample_aspect_ratio) X(av_buffersink_get_frame_rate)                   \
    X(av_buffersink_get_sample_rate) X(av_buffersink_get_ch_layout) X(av_buffersink_set_frame_size) \
    X(avfilter_graph_alloc_filter) X(avfilter_init_str) X(avfilter_init_dict)                  \
    X(avfilter_graph_send_command) X(avfilter_pad_get_name) X(avfilter_pad_get_type)           \
    X(avfilter_filter_pad_count) X(avfilter_get_class) X(av_filter_iterate)                    \
    X(avfilter_graph_dump) X(avfilter_free) X(avfilter_version)

// avdevice_register_all has to stay listed, because BindList calls it through its pointer as soon
// as both device lists are bound. It runs once for each binding: a further Load of a bound library
// only raises the reference count, while a load after an unload registers again.
#define ZV_AVDEVICE_FUNCS(X) X(avdevice_register_all) X(avdevice_version)

// The handles in handles.h free their objects through these pointers, here sws_freeContext for
// TScalerHandle. Unloading sets the pointers back to null, so a handle that still holds an object
// must be destroyed before its library is unloaded, or its deleter calls a null pointer.
#define ZV_SWSCALE_FUNCS(X)                                                                   \
    X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) X(sws_scale)                  \
    X(sws_isSupportedInput) X(sws_isSupportedOutput) X(sws_get_class) X(sws_alloc_context)     \
    X(sws_init_context) X(sws_setColorspaceDetails) X(sws_getCoefficients) X(swscale_version)  \
    X(sws_scale_frame)

#define ZV_SWRESAMPLE_FUNCS(X)                                                                \
    X(swr_alloc) X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_close) X(swr_convert)    \
    X(swr_set_compensation) X(swr_get_delay) X(swr_is_initialized) X(swr_get_out_samples)     \
    X(swr_next_pts) X(swr_get_class) X(swr_convert_frame) X(swr_config_frame)                  \
    X(swr_drop_output) X(swr_inject_silence) X(swr_set_channel_mapping) X(swresample_version)

// SDL 2 releases share one soname, so an older library opens without complaint and fails only
// here, at the first name it lacks; SDL_GetTicks64 is one of the later additions. Each name added
// can therefore raise the oldest SDL that loads. Names that SDL's headers provide only as macros
// cannot be listed, since there is no symbol to take the address of. SDL comes last in the load
// order and is thus the first to be released.
#define ZV_SDL_FUNCS(X)                                                                       \
    X(SDL_Init) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_WasInit) X(SDL_Quit)           \
    X(SDL_GetError) X(SDL_ClearError) X(SDL_setenv) X(SDL_getenv) X(SDL_AddTimer)              \
    X(SDL_RemoveTimer) X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_CloseAudioDevice)  \
    X(SDL_LockAudioDevice) X(SDL_UnlockAudioDevice) X(SDL_GetAudioDeviceStatus)                \
    X(SDL_MixAudioFormat) X(SDL_GetCurrentAudioDriver) X(SDL_GetNumAudioDrivers)              \
    X(SDL_GetAudioDriver) X(SDL_AudioInit) X(SDL_AudioQuit) X(SDL_QueueAudio)                 \
    X(SDL_GetQueuedAudioSize) X(SDL_ClearQueuedAudio) X(SDL_WaitEvent) X(SDL_WaitEventTimeout) \
    X(SDL_PushEvent) X(SDL_PollEvent) X(SDL_PeepEvents) X(SDL_FlushEvent) X(SDL_FlushEvents)   \
    X(SDL_EventState) X(SDL_RegisterEvents) X(SDL_CreateMutex) X(SDL_LockMutex)                \
    X(SDL_UnlockMutex) X(SDL_DestroyMutex) X(SDL_CreateCond) X(SDL_DestroyCond)                \
    X(SDL_CondSignal) X(SDL_CondBroadcast) X(SDL_CondWait) X(SDL_CondWaitTimeout)              \
    X(SDL_CreateThread) X(SDL_WaitThread) X(SDL_DetachThread) X(SDL_GetTicks) X(SDL_GetTicks64) \
    X(SDL_Delay) X(SDL_GetVersion) X(SDL_SetHint)        \
    X(SDL_SetHintWithPriority) X(SDL_ResetHint) X(SDL_TLSCleanup)

// Data symbols: the address of each is stored. None of this generation's
// libraries needs one at present; the mechanism stays for the messages.
#define ZV_AVUTIL_DATA(X)
// An entry makes a pointer to the variable, not a copy: for an int the slot is an int*, and
// callers read it as *ff::name.
#define ZV_AVCODEC_DATA(X)
// The empty lists must stay defined, since loader.cpp names each of them when defining, binding
// and unbinding. An empty one expands to nothing there.
#define ZV_AVFORMAT_DATA(X)
// Binding works the same as for functions, by dlsym and a cast; only the error text differs,
// saying "Load variable" in place of "Load function".
#define ZV_AVFILTER_DATA(X)
// Entries here are bound before avdevice_register_all runs, as that call follows both lists in
// BindList.
#define ZV_AVDEVICE_DATA(X)
// A name may not stand in both the function and the data list, as each entry defines a variable of
// that name in zv::ff.
#define ZV_SWSCALE_DATA(X)
// For an array the slot points to the whole array, so an element is read as (*ff::name)[i].
#define ZV_SWRESAMPLE_DATA(X)
// Data is bound after the functions, and a missing variable undoes the functions already bound,
// just as a missing function does.
#define ZV_SDL_DATA(X)
// clang-format on
