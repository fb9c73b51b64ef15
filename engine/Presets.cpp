/*
 * Holds the table of built-in presets and turns a program index into parameter changes that the
 * host sees. Each change first puts the parameters back to their defaults, apart from meters and a
 * short list of kept ones, and then writes the values the preset names. ProgramLoader decides when
 * this happens: at once on the message thread, otherwise after a delay through a timer that runs
 * there. Its pending index and its timer are handled under one lock, so a program change, a
 * postponed change and a state restore cannot interleave. A restore also drops a change that is
 * still waiting, so the restored values are not overwritten by an earlier request.
 */
#include "engine/Presets.h"
#include "dsp/MeterParams.h"

// Program indices are positions in this list, and the editor's menu starts a new heading
// whenever the category changes, so the presets of one category stay together.
const std::vector<TRPreset> kPresets {
    { "Line-up (tutto piatto)", // 0
      "Tutte le sezioni fuori, EQ a 0 dB: il suono del solo percorso del canale",
      {},
      "Console" },
    { "Voce", // 1
      "HP a 80 Hz, compressione 3:1 morbida, presenza a 3,6 kHz, aria a 11 kHz",
      { { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "c_on", 1.0f }, { "c_thr", -6.0f },
        { "c_rat", 4.0f }, { "c_rel", 4.0f }, { "c_gain", 4.0f }, { "eq_on", 1.0f },
        { "lf", 0.6f }, { "lg", 0.45f }, { "m1f", 0.55f }, { "m1g", 0.43f }, { "m1q", 0.35f },
        { "m2f", 0.6f }, { "m2g", 0.6f }, { "m2q", 0.35f }, { "hf", 0.8f }, { "hg", 0.62f },
        { "h_shelf", 1.0f } },
      "Console" },
    { "Cassa", // 2
      "Gate stretto, colpo a 63 Hz, svuotata a 360 Hz, attacco a 3 kHz",
      { { "g_on", 1.0f }, { "g_thr", -14.0f }, { "g_range", 40.0f }, { "g_rel", 2.0f },
        { "g_hyst", 6.0f }, { "eq_on", 1.0f }, { "lf", 0.2f }, { "lg", 0.7f }, { "l_hiq", 1.0f },
        { "m1f", 0.2f }, { "m1g", 0.3f }, { "m1q", 0.6f }, { "m2f", 0.35f }, { "m2g", 0.62f },
        { "m2q", 0.5f } },
      "Console" },
    { "Rullante", // 3
      "Gate, corpo a 240 Hz, schiocco a 5 kHz, compressione veloce",
      { { "hpf_on", 1.0f }, { "hpf", 0.5f }, { "g_on", 1.0f }, { "g_thr", -16.0f },
        { "g_range", 25.0f }, { "g_rel", 3.0f }, { "c_on", 1.0f }, { "c_thr", -4.0f },
        { "c_rat", 6.0f }, { "c_rel", 2.5f }, { "c_gain", 3.0f }, { "eq_on", 1.0f },
        { "lf", 0.8f }, { "lg", 0.6f }, { "m2f", 0.75f }, { "m2g", 0.63f }, { "m2q", 0.4f },
        { "hf", 0.7f }, { "hg", 0.58f }, { "h_shelf", 1.0f } },
      "Console" },
    { "Basso", // 4
      "Limiter dolce, tenuta a 100 Hz, definizione a 870 Hz",
      { { "hpf_on", 1.0f }, { "hpf", 0.05f }, { "c_on", 1.0f }, { "c_thr", -8.0f },
        { "c_rat", 5.0f }, { "c_rel", 5.0f }, { "c_gain", 5.0f }, { "eq_on", 1.0f },
        { "lf", 0.4f }, { "lg", 0.6f }, { "l_shelf", 1.0f }, { "m1f", 0.6f }, { "m1g", 0.6f },
        { "m1q", 0.4f } },
      "Console" },
    { "Chitarre", // 5
      "HP a 150 Hz, scavo a 400 Hz, morso a 2,3 kHz",
      { { "hpf_on", 1.0f }, { "hpf", 0.6f }, { "eq_on", 1.0f }, { "m1f", 0.42f },
        { "m1g", 0.38f }, { "m1q", 0.5f }, { "m2f", 0.4f }, { "m2g", 0.6f }, { "m2q", 0.3f },
        { "c_on", 1.0f }, { "c_thr", -4.0f }, { "c_rat", 3.0f }, { "c_rel", 4.0f },
        { "c_gain", 2.0f } },
      "Console" },
    { "Pianoforte", // 6
      "Compressione leggera AUTO, aria in shelving",
      { { "c_on", 1.0f }, { "c_thr", -6.0f }, { "c_rat", 3.0f }, { "c_rel", 10.0f },
        { "c_gain", 2.0f }, { "eq_on", 1.0f }, { "m1f", 0.3f }, { "m1g", 0.45f },
        { "m1q", 0.3f }, { "hf", 0.75f }, { "hg", 0.6f }, { "h_shelf", 1.0f } },
      "Console" },
    { "Synth / VI", // 7
      "Per i virtual instrument: LP a 13 kHz, pulizia sotto, compressione AUTO",
      { { "hpf_on", 1.0f }, { "hpf", 0.15f }, { "lpf_on", 1.0f }, { "lpf", 0.8f },
        { "c_on", 1.0f }, { "c_thr", -6.0f }, { "c_rat", 3.0f }, { "c_rel", 10.0f },
        { "c_gain", 2.0f }, { "eq_on", 1.0f }, { "lf", 0.35f }, { "lg", 0.56f },
        { "l_shelf", 1.0f }, { "m2f", 0.45f }, { "m2g", 0.56f }, { "m2q", 0.2f } },
      "Console" },
    { "De-esser (EQ nel sidechain)", // 8
      "L'EQ entra nel sidechain del limiter (tasto DYN): comprime solo le sibilanti",
      { { "c_on", 1.0f }, { "c_thr", 0.0f }, { "c_rat", 8.0f }, { "c_fast", 1.0f },
        { "c_rel", 1.0f }, { "eq_on", 1.0f }, { "eq_dyn", 1.0f }, { "m2f", 0.72f },
        { "m2g", 1.0f }, { "m2q", 0.7f }, { "lg", 0.0f }, { "l_shelf", 1.0f }, { "lf", 1.0f } },
      "Console" },
    { "Cassa (EQ)", // 9
      "Corpo a 63 Hz, scatolato tolto a 330 Hz, click a 3,5 kHz",
      { { "eq_on", 1.0f }, { "lf", 0.1659f }, { "lg", 0.7149f }, { "m1f", 0.1342f },
        { "m1g", 0.2325f }, { "m1q", 0.305f }, { "m2f", 0.6048f }, { "m2g", 0.7149f },
        { "m2q", 0.305f } },
      "Batteria" },
    { "Rullante (EQ)", // 10
      "HP 80 Hz, corpo a 200 Hz, scatolato tolto a 600 Hz, schiocco a 3,5 kHz, cordiera in shelf a 8 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "lf", 0.7578f },
        { "lg", 0.6519f }, { "m1f", 0.4067f }, { "m1g", 0.2851f }, { "m1q", 0.305f },
        { "m2f", 0.6048f }, { "m2g", 0.6847f }, { "m2q", 0.1852f }, { "hf", 0.6767f },
        { "hg", 0.6519f }, { "h_shelf", 1.0f } },
      "Batteria" },
    { "Tom", // 11
      "HP 50 Hz, corpo a 110 Hz, scatolato tolto a 450 Hz, attacco a 4 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.2f }, { "lf", 0.4344f },
        { "lg", 0.6519f }, { "m1f", 0.2583f }, { "m1g", 0.2851f }, { "m1q", 0.305f },
        { "m2f", 0.6767f }, { "m2g", 0.6847f }, { "m2q", 0.305f } },
      "Batteria" },
    { "Hi-hat e piatti", // 12
      "HP 240 Hz, definizione a 4,5 kHz, aria in shelf a 10 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.8f }, { "m2f", 0.7366f },
        { "m2g", 0.6165f }, { "m2q", 0.1074f }, { "hf", 0.787f }, { "hg", 0.6847f },
        { "h_shelf", 1.0f } },
      "Batteria" },
    { "Basso (EQ)", // 13
      "Sub a 60 Hz, fango tolto a 300 Hz, growl a 850 Hz, attacco a 3,5 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.0f }, { "lf", 0.1483f },
        { "lg", 0.6519f }, { "m1f", 0.1043f }, { "m1g", 0.2851f }, { "m1q", 0.305f },
        { "m2f", 0.0191f }, { "m2g", 0.6847f }, { "m2q", 0.1852f }, { "hf", 0.2342f },
        { "hg", 0.6165f } },
      "Basso" },
    { "Chitarra elettrica", // 14
      "HP 80 Hz, fango tolto a 400 Hz, presenza a 2,5 kHz, fizz attenuato a 6,5 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "lf", 0.7056f },
        { "lg", 0.579f }, { "m1f", 0.2062f }, { "m1g", 0.2851f }, { "m1q", 0.305f },
        { "m2f", 0.4157f }, { "m2g", 0.6847f }, { "m2q", 0.1852f }, { "hf", 0.5636f },
        { "hg", 0.3153f } },
      "Chitarre" },
    { "Chitarra acustica", // 15
      "HP 80 Hz, rimbombo tolto a 100 Hz, legnoso tolto a 300 Hz, definizione a 3,5 kHz, sparkle a 11 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "lf", 0.3816f },
        { "lg", 0.3153f }, { "m1f", 0.1043f }, { "m1g", 0.3481f }, { "m1q", 0.305f },
        { "m2f", 0.6048f }, { "m2g", 0.6519f }, { "m2q", 0.1852f }, { "hf", 0.8299f },
        { "hg", 0.6847f }, { "h_shelf", 1.0f } },
      "Chitarre" },
    { "Chitarra classica", // 16
      "HP 80 Hz, calore a 150 Hz, rimbombo tolto a 250 Hz, attacco a 3 kHz, aria leggera a 7 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "lf", 0.6087f },
        { "lg", 0.579f }, { "m1f", 0.0569f }, { "m1g", 0.3481f }, { "m1q", 0.305f },
        { "m2f", 0.5185f }, { "m2g", 0.6165f }, { "m2q", 0.1852f }, { "hf", 0.6048f },
        { "hg", 0.579f }, { "h_shelf", 1.0f } },
      "Chitarre" },
    { "Tromba", // 17
      "HP 150 Hz, corpo a 300 Hz, squillo a 2 kHz, asprezza tolta a 4 kHz, aria a 9 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.6f }, { "lf", 0.9286f },
        { "lg", 0.6165f }, { "m1f", 0.98f }, { "m1g", 0.6519f }, { "m1q", 0.1852f },
        { "m2f", 0.6767f }, { "m2g", 0.3481f }, { "m2q", 0.305f }, { "hf", 0.7366f },
        { "hg", 0.579f }, { "h_shelf", 1.0f } },
      "Ottoni" },
    { "Trombone", // 18
      "HP 80 Hz, corpo a 180 Hz, zona confusa tolta a 450 Hz, presenza a 1,6 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "lf", 0.7056f },
        { "lg", 0.579f }, { "m1f", 0.2583f }, { "m1g", 0.3481f }, { "m1q", 0.305f },
        { "m2f", 0.1961f }, { "m2g", 0.6165f }, { "m2q", 0.1852f } },
      "Ottoni" },
    { "Corno", // 19
      "HP 80 Hz, corpo morbido a 300 Hz, definizione leggera a 1,5 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "lf", 0.9286f },
        { "lg", 0.579f }, { "m2f", 0.1708f }, { "m2g", 0.579f }, { "m2q", 0.1074f } },
      "Ottoni" },
    { "Tuba", // 20
      "Fondamentale a 70 Hz, fango tolto a 220 Hz, definizione delle note a 800 Hz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.0f }, { "lf", 0.2075f },
        { "lg", 0.6165f }, { "m1f", 0.03f }, { "m1g", 0.3481f }, { "m1q", 0.305f },
        { "m2f", 0.0088f }, { "m2g", 0.6519f }, { "m2q", 0.1852f } },
      "Ottoni" },
    { "Flauto", // 21
      "HP 240 Hz, corpo a 500 Hz, soffio a 4,5 kHz, aria a 10 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.8f }, { "m1f", 0.3096f },
        { "m1g", 0.579f }, { "m1q", 0.1074f }, { "m2f", 0.7366f }, { "m2g", 0.579f },
        { "m2q", 0.1852f }, { "hf", 0.787f }, { "hg", 0.6165f }, { "h_shelf", 1.0f } },
      "Legni" },
    { "Ottavino", // 22
      "HP 315 Hz, zona stridula attenuata a 3 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 1.0f }, { "m2f", 0.5185f },
        { "m2g", 0.3153f }, { "m2q", 0.305f } },
      "Legni" },
    { "Oboe", // 23
      "HP 150 Hz, corpo a 350 Hz, nasalita' tolta a 1,2 kHz, asprezza tolta a 4 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.6f }, { "lf", 0.981f },
        { "lg", 0.579f }, { "m1f", 0.7795f }, { "m1g", 0.3153f }, { "m1q", 0.5011f },
        { "m2f", 0.6767f }, { "m2g", 0.3481f }, { "m2q", 0.305f } },
      "Legni" },
    { "Clarinetto", // 24
      "HP 120 Hz, calore a 250 Hz, presenza a 2,5 kHz, aria a 6,5 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.529f }, { "lf", 0.8579f },
        { "lg", 0.579f }, { "m2f", 0.4157f }, { "m2g", 0.6519f }, { "m2q", 0.1852f },
        { "hf", 0.5636f }, { "hg", 0.579f }, { "h_shelf", 1.0f } },
      "Legni" },
    { "Fagotto", // 25
      "HP 50 Hz, gravi a 90 Hz, corpo pulito a 300 Hz, ancia a 1,5 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.2f }, { "lf", 0.3256f },
        { "lg", 0.579f }, { "m1f", 0.1043f }, { "m1g", 0.3481f }, { "m1q", 0.305f },
        { "m2f", 0.1708f }, { "m2g", 0.6519f }, { "m2q", 0.1852f } },
      "Legni" },
    { "Sax", // 26
      "HP 80 Hz, corpo a 250 Hz, nasalita' tolta a 1 kHz, asprezza tolta a 4 kHz, aria a 10 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "lf", 0.8579f },
        { "lg", 0.579f }, { "m1f", 0.6895f }, { "m1g", 0.3153f }, { "m1q", 0.5011f },
        { "m2f", 0.6767f }, { "m2g", 0.3481f }, { "m2q", 0.305f }, { "hf", 0.787f },
        { "hg", 0.6519f }, { "h_shelf", 1.0f } },
      "Legni" },
    { "Violino", // 27
      "HP 180 Hz, corpo a 350 Hz, nasalita' tolta a 1,2 kHz, crine attenuato a 5 kHz, aria a 10 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.6776f }, { "lf", 0.981f },
        { "lg", 0.579f }, { "m1f", 0.7795f }, { "m1g", 0.3481f }, { "m1q", 0.5011f },
        { "m2f", 0.787f }, { "m2g", 0.3481f }, { "m2q", 0.305f }, { "hf", 0.787f },
        { "hg", 0.6165f }, { "h_shelf", 1.0f } },
      "Archi" },
    { "Viola", // 28
      "HP 100 Hz, corpo scuro a 300 Hz, nasalita' tolta a 1 kHz, presenza a 3 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.471f }, { "lf", 0.9286f },
        { "lg", 0.579f }, { "m1f", 0.6895f }, { "m1g", 0.3481f }, { "m1q", 0.5011f },
        { "m2f", 0.5185f }, { "m2g", 0.6165f }, { "m2q", 0.1852f } },
      "Archi" },
    { "Violoncello", // 29
      "HP 60 Hz, calore a 180 Hz, fango tolto a 330 Hz, presenza a 2 kHz, crine attenuato a 5 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.2776f }, { "lf", 0.7056f },
        { "lg", 0.579f }, { "m1f", 0.1342f }, { "m1g", 0.3481f }, { "m1q", 0.305f },
        { "m2f", 0.2972f }, { "m2g", 0.6165f }, { "m2q", 0.1852f }, { "hf", 0.4157f },
        { "hg", 0.3835f } },
      "Archi" },
    { "Contrabbasso", // 30
      "Fondamentale a 60 Hz, fango tolto a 400 Hz, definizione a 900 Hz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.0f }, { "lf", 0.1483f },
        { "lg", 0.6165f }, { "m1f", 0.2062f }, { "m1g", 0.3153f }, { "m1q", 0.305f },
        { "m2f", 0.0296f }, { "m2g", 0.6519f }, { "m2q", 0.1852f } },
      "Archi" },
    { "Sezione archi", // 31
      "HP 50 Hz, fango tolto a 350 Hz, seta in shelf a 12 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.2f }, { "m1f", 0.1545f },
        { "m1g", 0.3481f }, { "m1q", 0.1852f }, { "hf", 0.8666f }, { "hg", 0.6519f },
        { "h_shelf", 1.0f } },
      "Archi" },
    { "Voce maschile (EQ)", // 32
      "HP 80 Hz, corpo a 150 Hz, prossimita' tolta a 300 Hz, presenza a 3,5 kHz, aria a 12 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "lf", 0.6087f },
        { "lg", 0.579f }, { "m1f", 0.1043f }, { "m1g", 0.3481f }, { "m1q", 0.305f },
        { "m2f", 0.6048f }, { "m2g", 0.6519f }, { "m2q", 0.1852f }, { "hf", 0.8666f },
        { "hg", 0.6847f }, { "h_shelf", 1.0f } },
      "Voce" },
    { "Voce femminile (EQ)", // 33
      "HP 120 Hz, corpo a 200 Hz, nasalita' tolta a 1 kHz, presenza a 4 kHz, aria a 12 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.529f }, { "lf", 0.7578f },
        { "lg", 0.579f }, { "m1f", 0.6895f }, { "m1g", 0.3835f }, { "m1q", 0.5011f },
        { "m2f", 0.6767f }, { "m2g", 0.6519f }, { "m2q", 0.1852f }, { "hf", 0.8666f },
        { "hg", 0.6847f }, { "h_shelf", 1.0f } },
      "Voce" },
    { "Pianoforte pop (EQ)", // 34
      "HP 80 Hz, rimbombo tolto a 300 Hz, presenza a 2,5 kHz, aria a 11 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "m1f", 0.1043f },
        { "m1g", 0.3481f }, { "m1q", 0.1852f }, { "m2f", 0.4157f }, { "m2g", 0.6165f },
        { "m2q", 0.1852f }, { "hf", 0.8299f }, { "hg", 0.6165f }, { "h_shelf", 1.0f } },
      "Pianoforte e tastiere" },
    { "Rhodes / Wurlitzer", // 35
      "HP 50 Hz, calore a 150 Hz, fango tolto a 400 Hz, campana a 3 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.2f }, { "lf", 0.6087f },
        { "lg", 0.579f }, { "m1f", 0.2062f }, { "m1g", 0.3481f }, { "m1q", 0.305f },
        { "m2f", 0.5185f }, { "m2g", 0.6519f }, { "m2q", 0.1852f } },
      "Pianoforte e tastiere" },
    { "Organo Hammond", // 36
      "HP 80 Hz, corpo a 150 Hz, grinta del Leslie a 1,2 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "lf", 0.6087f },
        { "lg", 0.579f }, { "m2f", 0.0972f }, { "m2g", 0.6519f }, { "m2q", 0.1852f } },
      "Pianoforte e tastiere" },
    { "Pad di synth", // 37
      "HP 180 Hz, fango tolto a 350 Hz, aria a 10 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.6776f }, { "m1f", 0.1545f },
        { "m1g", 0.3153f }, { "m1q", 0.1074f }, { "hf", 0.787f }, { "hg", 0.6165f },
        { "h_shelf", 1.0f } },
      "Pianoforte e tastiere" },
    { "Synth bass", // 38
      "Sub a 60 Hz, armoniche a 1,2 kHz per i piccoli speaker",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.0f }, { "lf", 0.1483f },
        { "lg", 0.6519f }, { "m1f", 0.7795f }, { "m1g", 0.6519f }, { "m1q", 0.1852f } },
      "Pianoforte e tastiere" },
    { "Shaker / tamburello", // 39
      "HP 315 Hz, brillantezza a 7 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 1.0f }, { "hf", 0.6048f },
        { "hg", 0.6165f } },
      "Percussioni" },
    { "Congas", // 40
      "HP 50 Hz, corpo a 150 Hz, slap a 4 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.2f }, { "lf", 0.6087f },
        { "lg", 0.6165f }, { "m2f", 0.6767f }, { "m2g", 0.6847f }, { "m2q", 0.305f } },
      "Percussioni" },
    { "Bongos", // 41
      "HP 100 Hz, corpo a 300 Hz, attacco a 4,5 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.471f }, { "lf", 0.9286f },
        { "lg", 0.579f }, { "m2f", 0.7366f }, { "m2g", 0.6847f }, { "m2q", 0.305f } },
      "Percussioni" },
    { "Timpani", // 42
      "Fondamentale a 90 Hz, attacco del battente a 3 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.0f }, { "lf", 0.3256f },
        { "lg", 0.6165f }, { "m2f", 0.5185f }, { "m2g", 0.6519f }, { "m2q", 0.305f } },
      "Percussioni" },
    { "Glockenspiel / celesta", // 43
      "HP 315 Hz, zona tagliente attenuata a 3,5 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 1.0f }, { "m2f", 0.6048f },
        { "m2g", 0.3153f }, { "m2q", 0.305f } },
      "Percussioni" },
    { "Vibrafono / marimba", // 44
      "HP 80 Hz, risonanza tolta a 350 Hz, attacco a 3 kHz",
      { { "eq_on", 1.0f }, { "hpf_on", 1.0f }, { "hpf", 0.4f }, { "m1f", 0.1545f },
        { "m1g", 0.3481f }, { "m1q", 0.1852f }, { "m2f", 0.5185f }, { "m2g", 0.6165f },
        { "m2q", 0.1852f } },
      "Percussioni" },
};

namespace trc
{
namespace
{
    // The output stage and housekeeping stay as the user left them across program changes.
    bool keptAcrossPrograms (const juce::String& id)
    {
        // These are parameter IDs, compared by content with the ID of each parameter. The list is
        // one of exceptions: a newly added parameter is reset by every program change unless its
        // ID is added here. It guards only the reset to defaults, so a preset that named one of
        // these IDs would still set it; no preset in the table does.
        static const char* const kept[] { "fader", "bypass", "cut", "link", "ch_seed", "quality", "ch_tol" };
        for (auto* k : kept)
            if (id == k)
                return true;
        return false;
    }

    // Expects a value already normalised to 0..1, not one in the parameter's own units. The caller
    // converts first when it starts from a preset value.
    void setInGesture (juce::RangedAudioParameter& p, float normalised)
    {
        // The begin and end calls must stay paired around the change: hosts use them to tell a
        // deliberate edit from a stray value, for instance when they record automation. Each
        // parameter gets a gesture of its own, so a program change reaches the host as a series of
        // short edits.
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }
}

// Maps any index to a usable one instead of rejecting it. With the 45 presets of the table, 60
// becomes 44 and -1 becomes 0, while 12 stays 12.
int clampProgram (int index, int numPrograms) noexcept
{
    // The inner jmax keeps the upper limit from dropping below the lower one: for a count of 0 it
    // would be -1, and jlimit needs an ordered range. The result is then 0, which is an index to
    // read with only if the list has an entry.
    return juce::jlimit (0, juce::jmax (0, numPrograms - 1), index);
}

// An index out of range gives the name of the nearest end of the list, not an empty string, and so
// agrees with the preset that applyProgram would load for the same index.
juce::String programName (int index)
{
    return kPresets[(size_t) clampProgram (index, (int) kPresets.size())].name;
}

// Works in two passes, defaults first and preset values second, so the result doesn't depend on
// the program that was loaded before. Going from preset 8 to preset 1, for example, c_fast is 1
// from the former and not mentioned by the latter; the first pass is what returns it to its
// default. A parameter that the preset names is therefore written twice, and listeners and the
// host may see its default for a moment. The order of the passes matters: swapped, the reset would
// wipe the preset.
void applyProgram (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state, int index)
{
    // Clamping here lets callers hand over an index unchecked, including one that ProgramLoader
    // stored earlier. The table is never empty, so the lookup always finds an entry.
    const auto& preset = kPresets[(size_t) clampProgram (index, (int) kPresets.size())];

    for (auto* p : processor.getParameters())
    {
        // The processor hands out its parameters as the base type, which has neither the string ID
        // nor the range. Those come with RangedAudioParameter, so a parameter of another kind is
        // left alone.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // The null test has to come first, since the two tests after it dereference the pointer.
        // Meter parameters are skipped because they carry levels out to the host and are no
        // settings of a preset.
        if (ranged == nullptr || MeterParams::isMeter (*ranged) || keptAcrossPrograms (ranged->getParameterID()))
            continue;
        // getDefaultValue() is already normalised, so it goes in without the conversion that the
        // preset values need below.
        setInGesture (*ranged, ranged->getDefaultValue());
    }

    // Preset values are written in the units of the parameter, such as -6 for c_thr or 4 for
    // c_rat, and convertTo0to1 maps them through the parameter's own range. Changing that range
    // keeps the meaning of a stored value as long as the value still lies inside it. An ID the
    // tree doesn't know gives a null pointer and is skipped without notice, so a misspelt ID in
    // the table shows only as a setting that stays at its default. An empty list, as in preset 0,
    // leaves the result of the first pass as it is.
    for (const auto& [id, value] : preset.values)
        if (auto* p = state.getParameter (id))
            setInGesture (*p, p->convertTo0to1 (value));
}

//==============================================================================
ProgramLoader::ProgramLoader (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& s)
    : processor (p), state (s)
{
}

// The loader keeps references to the processor and the tree, so both must outlive it. TRProcessor
// holds it as a member while the tree belongs to its base class, which is destroyed after the
// members.
ProgramLoader::~ProgramLoader()
{
    // Stopping comes before waiting for the lock, so that no further callback is scheduled while
    // the destructor waits. The lock object is a local and lets go at the end of this body, before
    // the lock member itself is destroyed.
    stopTimer();
    const juce::ScopedLock sl (lock); // a change under way on the message thread ends first
}

// Can be called from the message thread or another one, with different timing. On the message
// thread the new values are in place when it returns; elsewhere it only records the request, and
// the parameters still hold the old values on return. Of several requests in quick succession the
// last one wins: 3, 7 and 12 arriving within the delay load program 12 alone.
void ProgramLoader::load (int index)
{
    // Held for the whole call, including the parameter changes on the message thread, so a caller
    // on another thread waits until they are finished. The JUCE critical section is re-entrant, so
    // a listener that calls back into the loader on the same thread does not block itself.
    const juce::ScopedLock sl (lock);

    // The test doesn't create a message manager when there is none; it is then false and the
    // request takes the postponed route, which needs a running message loop to be carried out.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // A request still waiting from another thread is older than this one. Left in place, it
        // would fire later and replace the program applied here.
        pending = -1;
        stopTimer();
        applyProgram (processor, state, index);
        return;
    }

    // The index is stored as it came and clamped only when it is applied. A later request simply
    // overwrites it, and a negative value stands for no request.
    pending = index;
    // Starting a timer that already runs begins its interval again, so the delay counts from the
    // latest request and a burst of changes is applied once, after it has settled.
    startTimer (settleMs);
}

// Runs the given function on the calling thread, with the lock held from the cancelling of a
// waiting program until the function returns. A host may select a program and then restore a saved
// state; without this the postponed program would arrive after the restore and reset the values
// just read. The function must not wait for another thread that needs this lock.
void ProgramLoader::restoring (const std::function<void()>& restore)
{
    const juce::ScopedLock sl (lock);
    // Stopping the timer alone would not be enough: a callback may already have begun and be
    // waiting for the lock. Once it gets in it finds -1 here and leaves the restored values
    // untouched.
    pending = -1;
    stopTimer();
    restore();
}

// Arrives on the message thread, which is why load() can hand a request from another thread over
// to it.
void ProgramLoader::timerCallback()
{
    const juce::ScopedLock sl (lock);
    // JUCE timers repeat until stopped, so this makes it fire once per settled request. Doing it
    // under the lock keeps it from cancelling a timer that a load() on another thread starts after
    // this callback has finished.
    stopTimer();

    // Reached when load() or restoring() cleared the request while this callback was on its way or
    // waiting for the lock.
    if (pending < 0)
        return;

    // Reads the request and clears it in one step, so it is carried out once and the loader
    // already counts as idle while listeners react to the new values.
    const auto index = std::exchange (pending, -1);
    applyProgram (processor, state, index);
}
}
