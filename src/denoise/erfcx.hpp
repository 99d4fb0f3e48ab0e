// The scaled complementary error function erfcx(u) = e^(u²)·erfc(u) and the
// scaled normal tail Φ(−t)·e^(t²/2) built on it, inline: the empirical Bayes
// fit takes two of them for every coefficient and rate it tries.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>

namespace varkel::denoise {

namespace erfcx_detail {

// erfcx(u) = e^(u²)·erfc(u) on [0, 32) in 116 pieces: [0, 1/4) in 4 equal
// ones, then each octave [2^j, 2^(j+1)), j = −2 … 4, in 16, so that no piece
// is wider than a sixteenth of its distance from 0 (erfcx behaves like
// 1/(√π·u) over the whole right half-plane, and its Taylor coefficients at
// 0, 1/Γ(k/2 + 1), fall slowly). On each piece the polynomial of degree 8
// in s = u − (the piece's middle) that interpolates erfcx at the 9
// Chebyshev points, computed in quadruple precision and rounded; evaluated
// in doubles by Horner's rule, its error is below 2.16·2⁻⁵³ on every piece
// (0.69·2⁻⁵³ exact). scripts/erfcx-table.cpp makes the table and measures it.
inline constexpr int erfcx_degree = 8;
using ErfcxPiece = std::array<double, erfcx_degree + 1>;
// Rows run by increasing u and the index is computed, not searched, so order is part of the
// contract: rows 0 to 3 have the middles 1/32, 3/32, 5/32 and 7/32, rows 4 to 19 split [1/4, 1/2),
// and rows 100 to 115 split [16, 32) into pieces of width 1. Within a row the constant term comes
// first, so c[0] is the polynomial's value at the piece's middle. A row moved or dropped would
// still compile into plausible numbers taken from the wrong piece.
inline constexpr ErfcxPiece erfcx_pieces[] = {
    {0x1.ee6f36157813p-1, -0x1.1169fb537df61p+0, 0x1.dd58966040338p-1, -0x1.629b76a2b6a0fp-1, 0x1.d243baab38deep-2, -0x1.15db845f8046ep-2, 0x1.310de816e8ebep-3, -0x1.384112b5de789p-4, 0x1.2c4ecb4fefcb8p-5},
    {0x1.ce0a0646e5113p-1, -0x1.eb1908db087a3p-1, 0x1.9fffad725c459p-1, -0x1.2d660b104175bp-1, 0x1.83be1c68e1bd9p-2, -0x1.c5283337660c9p-3, 0x1.e8aaf57c95da6p-4, -0x1.ebf1d546f951cp-5, 0x1.d1d093d301933p-6},
    {0x1.b0e65a0b9b0e2p-1, -0x1.ba72ede4b2f91p-1, 0x1.6bc464dfdf172p-1, -0x1.0112d41684225p-1, 0x1.439973bc63d2bp-2, -0x1.72de22c2c276fp-3, 0x1.88d574b184b68p-4, -0x1.84f3511001051p-5, 0x1.6a9bf1b054512p-6},
    {0x1.969b7a95d08eep-1, -0x1.8fd6e466c82fp-1, 0x1.3f24789f54c48p-1, -0x1.b80938054b508p-2, 0x1.0f03767ec81e6p-2, -0x1.3099f673fc6bcp-3, 0x1.3cee2876b8afep-4, -0x1.34a29b8f237dbp-5, 0x1.1b4d00c4ce5a3p-6},
    {0x1.877678b2442b2p-1, -0x1.77e1d3cc68476p-1, 0x1.268e40179148cp-1, -0x1.8fec345dc66efp-2, 0x1.e6019aaef569cp-3, -0x1.0dd19922cb3ffp-3, 0x1.15a10b769d657p-4, -0x1.0b78846edb954p-5, 0x1.e650887ffaa1cp-7},
    {0x1.81a928c202339p-1, -0x1.6ed267be3a397p-1, 0x1.1d5ba063fe47ep-1, -0x1.810f2283d8edcp-2, 0x1.d16d1d57ef3f8p-3, -0x1.01242c65c3393p-3, 0x1.0768d0cc1ab9fp-4, -0x1.f97319f83afefp-6, 0x1.c9ba352c1118ep-7},
    {0x1.7bff852e87682p-1, -0x1.660b31096d257p-1, 0x1.14804901cddb5p-1, -0x1.72d2cfe934db6p-2, 0x1.bdcfa1ea327p-3, -0x1.ea3948ce2365bp-4, 0x1.f3f1cdd8bea97p-5, -0x1.ddb033728ccfap-6, 0x1.aeea76131b1p-7},
    {0x1.76787283188f6p-1, -0x1.5d89844070764p-1, 0x1.0bf88c37764b5p-1, -0x1.652fb75f633a6p-2, 0x1.ab1c8e8fdc5b9p-3, -0x1.d363c909aba6ep-4, 0x1.da8b23e786549p-5, -0x1.c38cdc1e25839p-6, 0x1.95c3a07ec8fp-7},
    {0x1.7112dfbec2a1cp-1, -0x1.554ad2b21ebep-1, 0x1.03c0e841b4c8ep-1, -0x1.581eb5bc191d7p-2, 0x1.9947fa4d29871p-3, -0x1.bdb6b1070a8ccp-4, 0x1.c2879fec83abbp-5, -0x1.aaef651316315p-6, 0x1.7e2a100f9ap-7},
    {0x1.6bcdc5e41c6dp-1, -0x1.4d4ca91310546p-1, 0x1.f7ac0a2f69e16p-2, -0x1.4b99047c220ffp-2, 0x1.8846a2adb670bp-3, -0x1.a921d83f84272p-4, 0x1.abd299cca5823p-5, -0x1.93bfca752270ep-6, 0x1.680401e271955p-7},
    {0x1.66a8278e3fd7fp-1, -0x1.458cae384e89dp-1, 0x1.e869649ce877p-2, -0x1.3f9834b64ce71p-2, 0x1.780de214d16e6p-3, -0x1.95960658bcbabp-4, 0x1.9658ae9cfe671p-5, -0x1.7de7967074c83p-6, 0x1.5339726eacd47p-7},
    {0x1.61a1108ab72f2p-1, -0x1.3e08a1e274e7p-1, 0x1.d9b3ca332084bp-2, -0x1.34162a596d3ebp-2, 0x1.6893a6a64a684p-3, -0x1.8304e4660fccbp-4, 0x1.8207ab9d8b4bbp-5, -0x1.6951c644150b6p-6, 0x1.3fb3fde7747e4p-7},
    {0x1.5cb795781e8fdp-1, -0x1.36be5b985c078p-1, 0x1.cb856ccf96a9ep-2, -0x1.290d17b0d5972p-2, 0x1.59ce69bde4e6ap-3, -0x1.7160ef1d83b2p-4, 0x1.6ece7a9fe68d7p-5, -0x1.55eab1337a47ep-6, 0x1.2d5ec2ef476b9p-7},
    {0x1.57ead3693cfc7p-1, -0x1.2fabc99076d48p-1, 0x1.bdd8c2335b479p-2, -0x1.1e77792afa321p-2, 0x1.4bb527ec3b982p-3, -0x1.609d69efe6648p-4, 0x1.5c9d0fc0416ffp-5, -0x1.439ff13b83141p-6, 0x1.1c2647708daf2p-7},
    {0x1.5339ef8c5becp-1, -0x1.28ceefa8174e3p-1, 0x1.b0a880a1848b3p-2, -0x1.1450115e33d25p-2, 0x1.3e3f59708316ap-3, -0x1.50ae52f4c8bebp-4, 0x1.4b645858deb91p-5, -0x1.32604d69d51dap-6, 0x1.0bf85f7194b47p-7},
    {0x1.4ea416d6a7375p-1, -0x1.2225e667dbba1p-1, 0x1.a3ef9bac0d9acp-2, -0x1.0a91e547dbbd8p-2, 0x1.3164eb272d2fdp-3, -0x1.4188579c1ff2ap-4, 0x1.3b162b1a0555dp-5, -0x1.221ba5b82466dp-6, 0x1.f9882b7b2f0e4p-8},
    {0x1.4a287db3622f5p-1, -0x1.1baeda148ffb8p-1, 0x1.97a9412c7422ap-2, -0x1.013838c2382acp-2, 0x1.251e37e5f7201p-3, -0x1.3320ca1853bbfp-4, 0x1.2ba53931fc8dp-5, -0x1.12c2e04f302a1p-6, 0x1.dcf32c7eea2e4p-8},
    {0x1.45c65fb6c161dp-1, -0x1.156809cbd9277p-1, 0x1.8bd0d66596935p-2, -0x1.f07d165bd3df5p-3, 0x1.1964023e6cbf4p-3, -0x1.256d97746bf95p-4, 0x1.1d0500721eebbp-5, -0x1.0447d81762e7bp-6, 0x1.c21433daebb39p-8},
    {0x1.417cff543b28fp-1, -0x1.0f4fc6ac0b0aap-1, 0x1.8061f54c7bcbdp-2, -0x1.df412897841e2p-3, 0x1.0e2f6ea06151p-3, -0x1.18653e4aeb63bp-4, 0x1.0f29be5f70319p-5, -0x1.ed3a98fdf0bbp-7, 0x1.a8cfa8501f1p-8},
    {0x1.3d4ba598238d7p-1, -0x1.09647306906e6p-1, 0x1.755869f5d0ee4p-2, -0x1.ceb48288300a9p-3, 0x1.0379fdd64d1c1p-3, -0x1.0bfec612b0525p-4, 0x1.0208641e6749bp-5, -0x1.d36da4beb4fcep-7, 0x1.910bc2dfccd8ep-8},
    {0x1.372d2ac7d421p-1, -0x1.00d455ea40ab9p-1, 0x1.657f5cf615912p-2, -0x1.b7195532286e2p-3, 0x1.e895a9fe4e76dp-4, -0x1.f50465449998fp-5, 0x1.df38b50ac5091p-6, -0x1.af6ed50fce734p-7, 0x1.700906c8e4617p-8},
    {0x1.2f52603934885p-1, -0x1.ebf1a19383f11p-2, 0x1.519c9c15bce8ep-2, -0x1.99bffaf4d64cp-3, 0x1.c3243aed94c92p-4, -0x1.ca39b7a3d8935p-5, 0x1.b275ee2940c8ap-6, -0x1.83f424165c897p-7, 0x1.486aeb55d8b0ep-8},
    {0x1.27cc03de97ed3p-1, -0x1.d76e0b1de786cp-2, 0x1.3f0c694fe6008p-2, -0x1.7ea3d2fa48d98p-3, 0x1.a0e21ca71a084p-4, -0x1.a36a576a6339ap-5, 0x1.8a31d46690535p-6, -0x1.5d239e49c3cb3p-7, 0x1.254e42b47700bp-8},
    {0x1.209571223a4f3p-1, -0x1.c409904d38ba3p-2, 0x1.2db50e55660cfp-2, -0x1.65944f6c3e263p-3, 0x1.8183bc44d65c2p-4, -0x1.80304668d6929p-5, 0x1.65f15e522a756p-6, -0x1.3a75e1ffed59ap-7, 0x1.062945605c374p-8},
    {0x1.19aa51afda7c4p-1, -0x1.b1b162be06fcep-2, 0x1.1d7f001df87e8p-2, -0x1.4e655e391a7aep-3, 0x1.64c50fdf5c249p-4, -0x1.603064f2298c5p-5, 0x1.454769f5eed34p-6, -0x1.1b73acf676243p-7, 0x1.d506bfa3ded77p-9},
    {0x1.13069790e7bc7p-1, -0x1.a0541cbb3810ep-2, 0x1.0e54abd405cd8p-2, -0x1.38eef70bb04c7p-3, 0x1.4a68c9ac31431p-4, -0x1.43193867fd13cp-5, 0x1.27d3163785369p-6, -0x1.ff67b4e991ac9p-8, 0x1.a3e5ebfa339ecp-9},
    {0x1.0ca677c6d71ccp-1, -0x1.8fe1a33169da5p-2, 0x1.002248ceefcc1p-2, -0x1.250cb555370fap-3, 0x1.3237a21df4f9fp-4, -0x1.28a1d6e1a6abdp-5, 0x1.0d3e50b0bc2f6p-6, -0x1.cdb3481893987p-8, 0x1.7836e8146b78fp-9},
    {0x1.068665581c141p-1, -0x1.804b0a5dd4605p-2, 0x1.e5ab5e26a062ep-3, -0x1.129d7d0f875f4p-3, 0x1.1bffb64f390f8p-4, -0x1.1088f35627b54p-5, 0x1.ea79226d0dacep-7, -0x1.a12638005685ep-8, 0x1.5157430380c1fp-9},
    {0x1.00a30cc5620a7p-1, -0x1.71827cf42a9b5p-2, 0x1.ccbc63bfa6ebfp-3, -0x1.0183290666544p-3, 0x1.0793f856c0a7fp-4, -0x1.f5280c91b5da2p-6, 0x1.bf137a5e6c821p-7, -0x1.792fb33bdcbd7p-8, 0x1.2eb85b61c9dacp-9},
    {0x1.f5f29fbb4f77ap-2, -0x1.637b257e20349p-2, 0x1.b558fbb59b9b8p-3, -0x1.e3448334b5f9fp-4, 0x1.e9975edd3658ep-5, -0x1.cd1d1ef7df2abp-6, 0x1.97d25b425aca7p-7, -0x1.554fa1c23815p-8, 0x1.0fdcdabf0d15bp-9},
    {0x1.eb0c83d18bb5ap-2, -0x1.562919bd97768p-2, 0x1.9f64f501148fp-3, -0x1.c5c3761db7f3bp-4, 0x1.c7040c318ce9dp-5, -0x1.a892db3b3b2b6p-6, 0x1.7449a720724ccp-7, -0x1.35149f4e55708p-8, 0x1.e8ad0c43fcc4bp-10},
    {0x1.e08e4841757fbp-2, -0x1.498147e024e7cp-2, 0x1.8ac65cf9ab912p-3, -0x1.aa5575224de71p-4, 0x1.a72b4949dc4e3p-5, -0x1.8734928f804bep-6, 0x1.5418eda9bc1c4p-7, -0x1.181a37032d344p-8, 0x1.b788affbce537p-10},
    {0x1.d672c4e59fe39p-2, -0x1.3d796557a20ep-2, 0x1.77654d47271e3p-3, -0x1.90d0c27a8718p-4, 0x1.89d0ad592e06cp-5, -0x1.68b621fe8c0b7p-6, 0x1.36ea1833623d2p-7, -0x1.fc0eaf8332034p-9, 0x1.8ba1b33f201f3p-10},
    {0x1.ccb52104ac842p-2, -0x1.3207df3008c7ap-2, 0x1.652bbe88c8d84p-3, -0x1.790f38f7f5ef6p-4, 0x1.6ebd748cfb11p-5, -0x1.4cd30856d990bp-6, 0x1.1c703e3424812p-7, -0x1.cd19f39b4be2ap-9, 0x1.646166f7639acp-10},
    {0x1.c350cdce9848p-2, -0x1.2723cbbed492p-2, 0x1.54055f396b59bp-3, -0x1.62edf64e93d13p-4, 0x1.55bfefaff1e7p-5, -0x1.334d967b1c9f3p-6, 0x1.04669d3ba5bdp-7, -0x1.a2c9dec0839abp-9, 0x1.4142d9f8bbb89p-10},
    {0x1.ba4181479341ap-2, -0x1.1cc4dd8bbcf21p-2, 0x1.43df6e640a86bp-3, -0x1.4e4d0de6aa168p-4, 0x1.3eab031905b42p-5, -0x1.1bee36f56700cp-6, 0x1.dd1f60025364ap-8, -0x1.7ca1b53b34e9cp-9, 0x1.21d0aae370742p-10},
    {0x1.ad4135f27b3a3p-2, -0x1.0e1f54cc88b34p-2, 0x1.2d61ccff1c829p-3, -0x1.31ed12ed52a16p-4, 0x1.1f471e798059ap-5, -0x1.f8f47c4ca1de9p-7, 0x1.a2eae4d6df7c4p-8, -0x1.4a53f79eb4aedp-9, 0x1.f16c5dbb659f3p-11},
    {0x1.9cf14ccab36fdp-2, -0x1.f84bf82a7cad5p-3, 0x1.124f8226ee821p-3, -0x1.105c026a8c883p-4, 0x1.f574c352ae2a9p-6, -0x1.b0c6a8ab868c4p-7, 0x1.610ad2c229cap-8, -0x1.12077d191e34bp-9, 0x1.968fa58db6ba6p-11},
    {0x1.8db3f1deb4eb9p-2, -0x1.d78b697b48f51p-3, 0x1.f45d638dbaf79p-4, -0x1.e60e75239b129p-5, 0x1.b6ba0faa50ea1p-6, -0x1.73de38f5fdbe1p-7, 0x1.2a521d32550e2p-8, -0x1.c7e7315660af9p-10, 0x1.4d3bdcf13102p-11},
    {0x1.7f70fc8513185p-2, -0x1.b9a4d91890ap-3, 0x1.c94220e86bdb2p-4, -0x1.b2ac22c7d52dep-5, 0x1.80c2776d51241p-6, -0x1.4055cf61ed157p-7, 0x1.f97b20f54abefp-9, -0x1.7c447c76468ap-10, 0x1.11e37527deaaap-11},
    {0x1.7212d85c1b672p-2, -0x1.9e4b134941461p-3, 0x1.a2ab0004b658dp-4, -0x1.858ebe10a37a7p-5, 0x1.52371c841f9e5p-6, -0x1.149f18c455fabp-7, 0x1.ad588031fe466p-9, -0x1.3e051a49feb2p-10, 0x1.c372ce4db188ap-12},
    {0x1.65863400bfe56p-2, -0x1.853a509d46459p-3, 0x1.800c175c52ba8p-4, -0x1.5ddb2d1dfe57cp-5, 0x1.29f9aa185b5a8p-6, -0x1.dee4950ad21e4p-8, 0x1.6d97a974d2588p-9, -0x1.0aa7050676625p-10, 0x1.750d9b6cf1409p-12},
    {0x1.59b9baf5fee95p-2, -0x1.6e36ec7993d65p-3, 0x1.60ec72c20bda7p-4, -0x1.3ad71f6db582ep-5, 0x1.071a6151d3894p-6, -0x1.9f81d5b9ba1edp-8, 0x1.3811f4bfd4a81p-9, -0x1.c04d59ecdb9ep-11, 0x1.35145b16ef855p-12},
    {0x1.4e9dd90ccbffcp-2, -0x1.590c4cf61f381p-3, 0x1.44e34220344a4p-4, -0x1.1be3c111436a1p-5, 0x1.d1a0015e204f9p-7, -0x1.695667a782a9p-8, 0x1.0b0610c498d15p-9, -0x1.79c9d41c87c02p-11, 0x1.00bc4525652e4p-12},
    {0x1.442485e2d5deep-2, -0x1.458bf413efc16p-3, 0x1.2b957c0e493b4p-4, -0x1.00795842aad89p-5, 0x1.9ce251ecfe134p-7, -0x1.3aef0f380729cp-8, 0x1.ca08c4906bfd2p-10, -0x1.3f2509fdbe992p-11, 0x1.ab96dfc7f9f36p-13},
    {0x1.3a411748a07dep-2, -0x1.338cb3b24e93ep-3, 0x1.14b3e05a27802p-4, -0x1.d04744e27cdefp-6, 0x1.6eddeb9faaaccp-7, -0x1.1317149ec9723p-8, 0x1.89bebc95ccb9p-10, -0x1.0e4031ec7de86p-11, 0x1.64f46bae823e2p-13},
    {0x1.30e8198f8ac16p-2, -0x1.22e9feca56756p-3, 0x1.fff2947fd9419p-5, -0x1.a4fd9c4779618p-6, 0x1.46a11e295497dp-7, -0x1.e19a3058a50a2p-9, 0x1.533e0f52042d5p-10, -0x1.cac562cd6c649p-12, 0x1.2ab6a41b5027ep-13},
    {0x1.280f2ce84da49p-2, -0x1.1383536437eb1p-3, 0x1.da5289f16cb49p-5, -0x1.7e69eb4d3ceb9p-6, 0x1.235f07761b58dp-7, -0x1.a67402558c6c4p-9, 0x1.24edd053a6e8p-10, -0x1.864be648551b9p-12, 0x1.f524b2e3d5bcap-14},
    {0x1.1face71bc774ap-2, -0x1.053bb97b6097bp-3, 0x1.b81daf4f2b6c2p-5, -0x1.5bf8078b524f7p-6, 0x1.0469912e2e796p-7, -0x1.735339f3bf4e9p-9, 0x1.faf805cf90e16p-11, -0x1.4ccac8073f4eap-12, 0x1.a55cb5352e3e4p-14},
    {0x1.17b8b903a94f1p-2, -0x1.eff2a74c9a1e8p-4, 0x1.98f6ff32d2283p-5, -0x1.3d27e01a01cdp-6, 0x1.d258f26b65ce9p-8, -0x1.47093400adccfp-9, 0x1.b7a13aa959463p-11, -0x1.1c6366a54e0eep-12, 0x1.6318b32777721p-14},
    {0x1.102ad73fd73f1p-2, -0x1.d749fdb508ebp-4, 0x1.7c8ca2bc87f8dp-5, -0x1.218a86ee3ed75p-6, 0x1.a2526885d38fbp-8, -0x1.2097367c7016bp-9, 0x1.7e0615d16c507p-11, -0x1.e71a959fea49fp-13, 0x1.2bed5e65a211p-14},
    {0x1.08fc25b8c5c0dp-2, -0x1.c053fe2470cfdp-4, 0x1.62967516b1d49p-5, -0x1.08bfb25aefe83p-6, 0x1.77e70614b977dp-8, -0x1.fe4cbb6d066d1p-10, 0x1.4ca3594a9965p-11, -0x1.a20bb9ae570d5p-13, 0x1.fbc7b5e780a8cp-15},
    {0x1.fdb50ebdc92cep-3, -0x1.a0c196a4dfba5p-4, 0x1.3fb5ad8f09d0bp-5, -0x1.d04be8dcd3a4fp-7, 0x1.413a25f53fbdep-8, -0x1.a9b2ff73c302ep-10, 0x1.0f44e4ef8313cp-11, -0x1.4ddbd0e51a02bp-13, 0x1.8d4b974571528p-15},
    {0x1.e4dac2d95830ep-3, -0x1.7b5d2754d7c0fp-4, 0x1.17b37f5230d5bp-5, -0x1.87af15ba87d45p-7, 0x1.05fefdc12229cp-8, -0x1.5066fc5086331p-10, 0x1.a02382f402b85p-12, -0x1.f1d93fb4ac43ap-14, 0x1.20571d61b33bp-15},
    {0x1.ce30e45ab6494p-3, -0x1.5a930ffb8547p-4, 0x1.ebb6ceff2176ep-6, -0x1.4c4757003abe4p-7, 0x1.ae11499c1083fp-9, -0x1.0baab19324acfp-10, 0x1.418a697107ebcp-12, -0x1.76167145f182cp-14, 0x1.a5f1b759f594cp-16},
    {0x1.b9739404354ecp-3, -0x1.3db06d1993acep-4, 0x1.b22478684a9eep-6, -0x1.1b6113e03494bp-7, 0x1.6318a0bc9d837p-9, -0x1.acc06e584b9dfp-11, 0x1.f46735257a04fp-13, -0x1.1b324fa5d449cp-14, 0x1.37269bb0d1be3p-16},
    {0x1.a66919f10d593p-3, -0x1.2422065bd29b1p-4, 0x1.80ec0e5b3c125p-6, -0x1.e5c88c641d90dp-8, 0x1.26de51acbb513p-9, -0x1.598bd59b0fe58p-11, 0x1.8803e103c75d8p-13, -0x1.afdc4822ffddcp-15, 0x1.ce5ddd8609c3p-17},
    {0x1.94e01f8c78672p-3, -0x1.0d6dfd1c8d18bp-4, 0x1.56a29b70d66e6p-6, -0x1.a25d31dd4a3dep-8, 0x1.ec5fef81c7d5p-10, -0x1.1828c0b456192p-11, 0x1.35186c3374cbfp-13, -0x1.4b8e8811c2916p-15, 0x1.5a08f8f9171p-17},
    {0x1.84ae4301fe0b3p-3, -0x1.f25dbcd862de5p-5, 0x1.3222d1cec4361p-6, -0x1.69eec99e098ffp-8, 0x1.9d37605d90082p-10, -0x1.c8e56ee3f69p-12, 0x1.ea7591fc1c517p-14, -0x1.003d0b97a51aep-15, 0x1.04c94c12dd6bbp-17},
    {0x1.75aef0b5da0b6p-3, -0x1.ce1f87d3b2cf7p-5, 0x1.127e47b315d75p-6, -0x1.3a75a2c399d01p-8, 0x1.5c7f215bd3d1ep-10, -0x1.769b58c60dac7p-12, 0x1.877034924d0b1p-14, -0x1.8e95bcd799624p-16, 0x1.8bbac1f2bb6fep-18},
    {0x1.67c273e9aeab4p-3, -0x1.ad9288a7ff76p-5, 0x1.ede43490f14dap-7, -0x1.125457858186ap-8, 0x1.274c3a324705ep-10, -0x1.34bfdde34d05p-12, 0x1.3a31b83701086p-14, -0x1.37e75a291d134p-16, 0x1.2e33030bffa46p-18},
    {0x1.5acd331e82254p-3, -0x1.903e08fb40238p-5, 0x1.bdbc3f64b08f3p-7, -0x1.e08044f586a75p-9, 0x1.f6b04388a5c63p-11, -0x1.ff7ec47b57817p-13, 0x1.fb269684acd08p-15, -0x1.eb05af684686cp-17, 0x1.d06fc44f16bb3p-19},
    {0x1.4eb70f58ed3eap-3, -0x1.75bb89d0a7de4p-5, 0x1.937c138223a86p-7, -0x1.a65dbc5ecd224p-9, 0x1.adb39c1d55bcbp-11, -0x1.a9b9919f15bc8p-13, 0x1.9b74f21802686p-15, -0x1.84b0fccff326ap-17, 0x1.670956c16af51p-19},
    {0x1.436adf606b637p-3, -0x1.5db3a1a9adabep-5, 0x1.6e480729a23b5p-7, -0x1.74927abef49a9p-9, 0x1.70d12d6c78371p-11, -0x1.63f7c950d3188p-13, 0x1.4f81395b5006ap-15, -0x1.355cf0e39020cp-17, 0x1.172ae8b9abca6p-19},
    {0x1.38d60190223f4p-3, -0x1.47db73f966cf9p-5, 0x1.4d68e4602ae56p-7, -0x1.49c05b7d61562p-9, 0x1.3dcc97242dc21p-11, -0x1.2af41dfbf7689p-13, 0x1.12e63b5c025a1p-15, -0x1.ef0801857b9dap-18, 0x1.b48f9f7c43eecp-20},
    {0x1.2ee7fff434fbap-3, -0x1.33f2a1e11bdb5p-5, 0x1.30452b8af4d66p-7, -0x1.24c93d35707dep-9, 0x1.12dd38edabfc4p-11, -0x1.f843d433c90e8p-14, 0x1.c494d63cda988p-16, -0x1.8e103fa9af338p-18, 0x1.572ffbf298c8cp-20},
    {0x1.25924350c7fadp-3, -0x1.21c19b6563794p-5, 0x1.165bb34252b2fp-7, -0x1.04c2306c8a3cbp-9, 0x1.dd29d1ae26978p-12, -0x1.ab0351b264ad6p-14, 0x1.7638cb9af8e92p-16, -0x1.41a5017b9a0f5p-18, 0x1.0f30364fa6238p-20},
    {0x1.1cc7d25f7330ap-3, -0x1.11183dc68a5dep-5, 0x1.fe7eb2005f88p-8, -0x1.d1d2d8dcf731p-10, 0x1.9f9924370dfa3p-12, -0x1.6b00a037e5cf7p-14, 0x1.36c2c65fcc297p-16, -0x1.051ca44df71c3p-18, 0x1.aebd256fb431cp-21},
    {0x1.10845e1dcb19ap-3, -0x1.f53cfd5c11142p-6, 0x1.c21d6f4a491e5p-8, -0x1.8b46c65074a9cp-10, 0x1.53e3964284affp-12, -0x1.1e806f236a724p-14, 0x1.d9f6318a1e77fp-17, -0x1.8195b8f592ed6p-19, 0x1.33e9a83f30fa5p-21},
    {0x1.01afcc22e71b8p-3, -0x1.c14b6f7f3c2c6p-6, 0x1.7f51652a4637ap-8, -0x1.406f090b312cep-10, 0x1.06bf9a357fb1bp-12, -0x1.a712c1bf97013p-15, 0x1.4eb89a3e495e9p-17, -0x1.04c651268a856p-19, 0x1.8f60a8d1dee6fp-22},
    {0x1.e8b725e90fb8dp-4, -0x1.94e4c65b27fbbp-6, 0x1.48ea08fa97bc5p-8, -0x1.0641d50f5f456p-10, 0x1.9adeaa1411423p-13, -0x1.3c747f510ac33p-15, 0x1.dfa9beaa0c08ap-18, -0x1.665c7a6b82732p-20, 0x1.0778dffdc0c51p-22},
    {0x1.d0a2236d493eap-4, -0x1.6ea9db6445295p-6, 0x1.1c3200b14f2e4p-8, -0x1.b1138baed6e41p-11, 0x1.44a17930f903ap-13, -0x1.df2325f731af4p-16, 0x1.5c558de2558ap-18, -0x1.f3c97b99d03e2p-21, 0x1.613919c366aacp-23},
    {0x1.bac6ca42e1bfbp-4, -0x1.4d86dc5446p-6, 0x1.ee3ffedd01d93p-9, -0x1.687d168f07c0ap-11, 0x1.02fdcfb139393p-13, -0x1.6ecb63aef7322p-16, 0x1.00253e634b878p-18, -0x1.6157d160fc007p-21, 0x1.e0ab2062517p-24},
    {0x1.a6dab49575b6dp-4, -0x1.30a0ebefa7fedp-6, 0x1.b04ef16d7ef92p-9, -0x1.2e52cf82164d8p-11, 0x1.a0faa96f8afffp-14, -0x1.1bb842e4791fap-16, 0x1.7d204d6a9a4c8p-19, -0x1.fa1557f47dbebp-22, 0x1.4ba68f80af8cep-24},
    {0x1.949fbeb63d761p-4, -0x1.1748bb019ff28p-6, 0x1.7c2ef77e91147p-9, -0x1.fe9e2a1b414cap-12, 0x1.527c1e399909dp-14, -0x1.bb2e59ab1e9c3p-17, 0x1.1ea563d4f5557p-19, -0x1.6ecf725efb80fp-22, 0x1.cfb28f975d821p-25},
    {0x1.83e1a154593d6p-4, -0x1.00f0a28e0b709p-6, 0x1.500652770df4fp-9, -0x1.b1ffaa6fb6943p-12, 0x1.14e914d27ba55p-14, -0x1.5d442c19f55a3p-17, 0x1.b3955bd263a23p-20, -0x1.0ce0c78e87bbep-22, 0x1.482b6b805f97ap-25},
    {0x1.747414effdaep-4, -0x1.da4a7e35becd8p-7, 0x1.2a6189daf30dbp-9, -0x1.7318428a5836p-12, 0x1.c85edd2429c65p-15, -0x1.1594d8e9feec7p-17, 0x1.4e1f209f50b1ap-20, -0x1.8e5fc5494146fp-23, 0x1.d5e7cc84deba6p-26},
    {0x1.66315c5706f0bp-4, -0x1.b70fb7681780bp-7, 0x1.0a1ac60286bf5p-9, -0x1.3f1651ac2684ep-12, 0x1.7a9f9dad597e7p-15, -0x1.bcb661ee57fd9p-18, 0x1.0298238adcbbbp-20, -0x1.2a10b3859502p-23, 0x1.541b5e13b4f76p-26},
    {0x1.58f91d4c57ccap-4, -0x1.9794607880b03p-7, 0x1.dc8f5a234ea63p-10, -0x1.13ce26f05bd77p-12, 0x1.3c1e9a5520e14p-15, -0x1.66e17fcb6d8efp-18, 0x1.93a7720b23c8dp-21, -0x1.c2374a2045476p-24, 0x1.f164deed1d21bp-27},
    {0x1.4caf750fa3231p-4, -0x1.7b56355cc257ep-7, 0x1.ac57ccfb07dep-10, -0x1.df2033815a5d4p-13, 0x1.09820b7f29993p-15, -0x1.23a260919639ep-18, 0x1.3d8a83aa9045dp-21, -0x1.57063c1aa7fcdp-24, 0x1.6f3e5a284866p-27},
    {0x1.413c3b2dcd435p-4, -0x1.61e827af737p-7, 0x1.825df5629cdd8p-10, -0x1.a214309aafa4fp-13, 0x1.c07f431cf58c4p-16, -0x1.dd15ab2c0bfa5p-19, 0x1.f75443b7f107ep-22, -0x1.0788c15049807p-24, 0x1.11a2e61fbc603p-27},
    {0x1.368a68664ffeep-4, -0x1.4aee62ebfbeebp-7, 0x1.5da94d30efafap-10, -0x1.6e62a07a8adc2p-13, 0x1.7ccc280065397p-16, -0x1.88a4598140b36p-19, 0x1.91b83d0f1f5e9p-22, -0x1.981e88e5165d6p-25, 0x1.9b50830624363p-28},
    {0x1.2c8799eb812b4p-4, -0x1.361b27d94cc84p-7, 0x1.3d6dfc18ff168p-10, -0x1.426342e9a4ae5p-13, 0x1.44ec0a4adb606p-16, -0x1.45074d6e9658bp-19, 0x1.42c18a941a359p-22, -0x1.3e5e6d0622ba2p-25, 0x1.37aba2f0aa547p-28},
    {0x1.2323ab16589c9p-4, -0x1.232c4d153e57cp-7, 0x1.2103cd5bcf8c1p-10, -0x1.1cc27d25083dp-13, 0x1.168b456c43d67p-16, -0x1.0e8a13299f21bp-19, 0x1.04f216114687ep-22, -0x1.f436ec47cf665p-26, 0x1.dc01dfffd3137p-29},
    {0x1.1618fbc75f8ap-4, -0x1.09d8af47983aap-7, 0x1.f8c382c544188p-11, -0x1.dbf548a2842b5p-14, 0x1.bdd1fbfe25d6fp-17, -0x1.9edf8e5dd7a8fp-20, 0x1.7f9c00d49736cp-23, -0x1.611ecae879dbdp-26, 0x1.4274ede68f236p-29},
    {0x1.0669c59166c17p-4, -0x1.d9c4ed215335p-8, 0x1.a909f1969e94bp-11, -0x1.7b02261a327c1p-14, 0x1.4ff2fd6b47e4ep-17, -0x1.28099f7779ee4p-20, 0x1.035d91199f157p-23, -0x1.c4a3e84fe6202p-27, 0x1.881e15d7def5bp-30},
    {0x1.f0c9d48847e15p-5, -0x1.a8c6256028883p-8, 0x1.692e54463ff21p-11, -0x1.316dfd287fdf5p-14, 0x1.00e4f20940a9fp-17, -0x1.adda94074b9c1p-21, 0x1.65c14e776fde9p-24, -0x1.28a8cd7269bd4p-27, 0x1.e8c511706d1ddp-31},
    {0x1.d7947dc6e8dafp-5, -0x1.7ef85ef3d1662p-8, 0x1.3572837068f67p-11, -0x1.f19a40f16238p-15, 0x1.8e20f777bf3cbp-18, -0x1.3d01e24d2cf6fp-21, 0x1.f66f41f0e3d52p-25, -0x1.8cd54caafe5c9p-28, 0x1.378e2077bd4acp-31},
    {0x1.c0cb9b2935b92p-5, -0x1.5b059dc34c3bfp-8, 0x1.0b1a41bf02a39p-11, -0x1.99532cdb81602p-15, 0x1.383e40b013a8dp-18, -0x1.da4855372943dp-22, 0x1.66a543edb0163p-25, -0x1.0e5fe21c45d0dp-28, 0x1.956e7fa4fc8c4p-32},
    {0x1.ac1a2600f9687p-5, -0x1.3be37b8224a7fp-8, 0x1.d03c050c12c9cp-12, -0x1.53b80a030784ep-15, 0x1.ef2de61eebb96p-19, -0x1.6770a3eb5d04ap-22, 0x1.03dfa89eb31fdp-25, -0x1.76b8d637d6dfep-29, 0x1.0ccf219527794p-32},
    {0x1.9939e4f6ef547p-5, -0x1.20c006896f71bp-8, 0x1.95ede2d54de87p-12, -0x1.1c4103d1c8536p-15, 0x1.8c9d5da7d58bep-19, -0x1.13ac5e33c9cf2p-22, 0x1.7dd2a0764e83ap-26, -0x1.07bd85a036ea2p-29, 0x1.6aabbe4c26b6cp-33},
    {0x1.87f0587e0b6b4p-5, -0x1.08f40799540e7p-8, 0x1.64f6aa6bfabd8p-12, -0x1.df41a15ae985cp-16, 0x1.409dfb5c152e7p-19, -0x1.ab84cce852fedp-23, 0x1.1c126706114cp-26, -0x1.789ccf1d66228p-30, 0x1.f12c1be948c25p-34},
    {0x1.780c6345b4de9p-5, -0x1.e7f2059678dcdp-9, 0x1.3b8b7f402a8e6p-12, -0x1.96ce3ebd6ee0bp-16, 0x1.0565cdd25bd9fp-19, -0x1.4edf17b1aeb9p-23, 0x1.aba90f399ca6p-27, -0x1.107a20a55738ap-30, 0x1.59d6ca5b34634p-34},
    {0x1.69647c7510299p-5, -0x1.c2c3adc1ab70bp-9, 0x1.1846ff5dc5bb9p-12, -0x1.5b8241683cbe8p-16, 0x1.ad999f68b4993p-20, -0x1.08c475d76ba0fp-23, 0x1.456a350a225c6p-27, -0x1.8f22558dfc98p-31, 0x1.e7c2a8cc305b4p-35},
    {0x1.5bd54832ed9c3p-5, -0x1.a1aa73f9e2f95p-9, 0x1.f42027fda5808p-13, -0x1.2a9b9e9cbba0bp-16, 0x1.639a528dba192p-20, -0x1.a65413f2ec8ddp-24, 0x1.f439d4801f772p-28, -0x1.27ae23abff2a7p-31, 0x1.5c5b86518dfbp-35},
    {0x1.4f407d0aad072p-5, -0x1.84131dfa095a2p-9, 0x1.c00f47ccfd8ffp-13, -0x1.01fec1f536e1bp-16, 0x1.285a9be912c5bp-20, -0x1.538e5fcd13264p-24, 0x1.8414c3e4ac057p-28, -0x1.bac02ea29e00fp-32, 0x1.f783dba627932p-36},
    {0x1.438c03b54316dp-5, -0x1.69836d73ecf9p-9, 0x1.92f63a0408f05p-13, -0x1.c016858e19a54p-17, 0x1.f11588c7ad3ddp-21, -0x1.131189649afe6p-24, 0x1.2fb68a63f57fep-28, -0x1.4ec835677f1e3p-32, 0x1.6fee9305a8a05p-36},
    {0x1.38a143b28d6d4p-5, -0x1.5195371eac392p-9, 0x1.6bb4e246a87c4p-13, -0x1.86f9ae5b554eep-17, 0x1.a35ac542c6521p-21, -0x1.c0ccfce9013b4p-25, 0x1.df42da6634e4cp-29, -0x1.fefd846cec504p-33, 0x1.0fa6aba16ae0dp-36},
    {0x1.2e6c929b52165p-5, -0x1.3bf2903ef31bp-9, 0x1.49611f526089p-13, -0x1.56a9984a1c749p-17, 0x1.63bd15e491127p-21, -0x1.708c8ef5a96d9p-25, 0x1.7d08fed99a99p-29, -0x1.895dfaef64064p-33, 0x1.95093c468a01ap-37},
    {0x1.24dcbe974e1ebp-5, -0x1.2852ce71a1306p-9, 0x1.2b3b5f7373065p-13, -0x1.2d92fd52ad06bp-17, 0x1.2f570b0cc345cp-21, -0x1.3085c53e69e44p-25, 0x1.311e4c5d2c891p-29, -0x1.314b491f1f6a7p-33, 0x1.30b7f31546634p-37},
    {0x1.17999659ab8b6p-5, -0x1.0e23ef619e2f4p-9, 0x1.04877d0063a04p-13, -0x1.f59df6f76adb6p-18, 0x1.e209aa47de714p-22, -0x1.ce65fca7da829p-26, 0x1.bac6736c8e2b3p-30, -0x1.a815ef8c593c4p-34, 0x1.94a955700abdbp-38},
    {0x1.07ad15536656dp-5, -0x1.e096c3c71f776p-10, 0x1.b54485023aaf8p-14, -0x1.8d36ddcbc5389p-18, 0x1.6841368cafdd9p-22, -0x1.463729f0bc28ep-26, 0x1.26ed29942514fp-30, -0x1.0ab1d56215c5dp-34, 0x1.e0b72b2f8dcd1p-39},
    {0x1.f2ee84766fae7p-6, -0x1.ae41bec497cfap-10, 0x1.727fe32021465p-14, -0x1.3e956fa1cefdap-18, 0x1.118d070d74ddbp-22, -0x1.d519142f978fcp-27, 0x1.91a5529b136a8p-31, -0x1.57f5131e096f4p-35, 0x1.25ab351a27793p-39},
    {0x1.d96a02b92c7d2p-6, -0x1.836d6d4a6a436p-10, 0x1.3ca5867af7d3ap-14, -0x1.02764308b20e4p-18, 0x1.a564c909fceb8p-23, -0x1.57138f2a5b26ap-27, 0x1.16f51558f8986p-31, -0x1.c5b85da910e5fp-36, 0x1.6ffb9744775a5p-40},
    {0x1.c260728555995p-6, -0x1.5eae9afb82552p-10, 0x1.10bbf3169a3b5p-14, -0x1.a7ba08bc4c265p-19, 0x1.48c57e673e597p-23, -0x1.fd988cd192fddp-28, 0x1.8a7a8a5215b0bp-32, -0x1.3169b0b1ff4a7p-36, 0x1.d7bf6f6b4858fp-41},
    {0x1.ad79a3c2ddabfp-6, -0x1.3eebf4f31d384p-10, 0x1.d925385ccdf19p-15, -0x1.5e99710437dc4p-19, 0x1.03843fd95640ep-23, -0x1.7fc8edbf80d2ap-28, 0x1.1b7aabc36dd9bp-32, -0x1.a2d624f5c5d46p-37, 0x1.34b7ca0b05b49p-41},
    {0x1.9a6cfe4b0d001p-6, -0x1.2348dd924b182p-10, 0x1.9d0d6aa6ca835p-15, -0x1.2493715bde58bp-19, 0x1.9e133df9c90a5p-24, -0x1.24bafef188a47p-28, 0x1.9d7dc3a662d75p-33, -0x1.24125c19d34b8p-37, 0x1.9bc3eae3de5fp-42},
    {0x1.88fe35af1512bp-6, -0x1.0b165e58f458ep-10, 0x1.6ab638dc5f2fap-15, -0x1.ec2192fc32bfap-20, 0x1.4d90eb6b0d33fp-24, -0x1.c3c7553aabce6p-29, 0x1.31aba87ff8062p-33, -0x1.9dad5ac6d60a4p-38, 0x1.17654775b75fp-42},
    {0x1.78faca60fd196p-6, -0x1.eb908f3f7b3aep-11, 0x1.403968c57fb68p-15, -0x1.a0de6c151f12bp-20, 0x1.0f1e0580d854dp-24, -0x1.605c7fae91664p-29, 0x1.c993946515ce7p-34, -0x1.2922cca225713p-38, 0x1.813b1f90b4e1bp-43},
    {0x1.6a382043f7ebdp-6, -0x1.c5da7001373bep-11, 0x1.1c1e05ffcfa3cp-15, -0x1.63734205e5d34p-20, 0x1.bc5ac677df4fdp-25, -0x1.15897a463169p-29, 0x1.5a6dac445083ap-34, -0x1.b076693f0b79cp-39, 0x1.0d7f6e50d8fd9p-43},
    {0x1.5c92036f02bcep-6, -0x1.a45161db933cp-11, 0x1.fa7994b33bd63p-16, -0x1.30ee4987ae67p-20, 0x1.6eeaeaaf959cbp-25, -0x1.b931dd991176p-30, 0x1.09116efd6724dp-34, -0x1.3e8853bc38bfbp-39, 0x1.7e35eae5fb199p-44},
    {0x1.4fe97f404ff9ap-6, -0x1.865d4727e2702p-11, 0x1.c5586825846ffp-16, -0x1.071234db927a8p-20, 0x1.311d4c40b6fabp-25, -0x1.61a54ef3026efp-30, 0x1.99a10fff3dc6fp-35, -0x1.da83c4079493ep-40, 0x1.127562564b6ecp-44},
    {0x1.4423f3a6a5aefp-6, -0x1.6b801df137fc1p-11, 0x1.9763ef3f497dp-16, -0x1.c84cf79c315bp-21, 0x1.fec57089a03e5p-26, -0x1.1db2b18fcec05p-30, 0x1.3f6a01dca6b25p-35, -0x1.65230e0bc19a9p-40, 0x1.8eccae558c51cp-45},
    {0x1.392a59f145f6ap-6, -0x1.5350cde9bbe24p-11, 0x1.6f70773307c99p-16, -0x1.8daabc81f3a12p-21, 0x1.ae22d69897742p-26, -0x1.d0fddde274c2p-31, 0x1.f662ecac6cbc8p-36, -0x1.0f69f9ec0d87fp-40, 0x1.24e8af9219051p-45},
    {0x1.2ee8ae4b9240fp-6, -0x1.3d77211287467p-11, 0x1.4c8b17a546eb8p-16, -0x1.5c26c2a9dd4dcp-21, 0x1.6c4c36d95e071p-26, -0x1.7cfd67b522ce9p-31, 0x1.8e3c310886da9p-36, -0x1.a04a0d77617f3p-41, 0x1.b2abb4f6e890ep-46},
    {0x1.254d75c7ad515p-6, -0x1.29a89cd8d63cap-11, 0x1.2ded88e9b6509p-16, -0x1.321adcbcc28c8p-21, 0x1.362f3fe0a1ffap-26, -0x1.3a295d3fe1574p-31, 0x1.3e07ec81ef2dep-36, -0x1.41f7ee6e81c95p-41, 0x1.459c0ddc93939p-46},
};
// The array takes its length from the rows written above, so this is where a lost or doubled row
// is caught. The sum mirrors the layout: 4 equal pieces, then 7 octaves (j = −2 to 4) of 16. The
// highest index scaled_erfc can form is 115, for the largest double below 32, which makes 116 rows
// exactly enough. Changing the number of octaves means changing this sum, the limit 32 and the
// index arithmetic together.
static_assert(std::size(erfcx_pieces) == 4 + 7 * 16);

// Horner's rule, written out: a loop is not unrolled at -O2, and its count
// would double the cost.
inline double erfcx_piece(const ErfcxPiece& c, double s)
{
    // The expression below names c[0] to c[8] by hand and does not follow erfcx_degree. With a
    // higher degree the extra coefficients would be silently ignored, and with a lower one the
    // last indices would lie past the end of the array; the assertion turns both into a compile
    // error.
    static_assert(erfcx_degree == 8);
    // Evaluation starts at the innermost c[7] + s·c[8] and works outwards, with 8 multiplications
    // and 8 additions. The offset s is signed and at most half a piece wide: 1/32 below u = 1/4,
    // and 2^(j−5) in the octave from 2^j, so 1/2 on [16, 32). Those bounds are where the stated
    // error holds; outside them the polynomial is an extrapolation. The large term c[0] is added
    // last, so the rounding errors of the inner terms are scaled down by s before they reach the
    // result.
    return c[0] + s * (c[1] + s * (c[2] + s * (c[3] + s * (c[4] + s * (c[5] + s * (c[6] +
           s * (c[7] + s * c[8])))))));
}

}  // namespace erfcx_detail

// e^(u²)·erfc(u), for u ≥ 0 to 2.2 units of 2⁻⁵³ (relative) on the whole
// half-line, without the overflow and underflow of its two factors (it falls
// like 1/(√π·u)); for u < 0 from 2·e^(u²) − erfcx(−u).
double scaled_erfc_below_zero(double u);

// Three ranges share the work: the equal pieces below 1/4, the octave pieces up to 32 and the
// asymptotic series beyond. Both table ranges turn u into a row and a signed offset from its
// middle, and differ only in how they find them. Negative arguments leave for a separate function,
// which keeps the body that is forced into every caller short. A NaN fails both comparisons with
// the limits, falls through to the series and comes back as NaN, so it never becomes a table
// index.
[[gnu::always_inline]] inline double scaled_erfc(double u)
{
    // Below 1/4 the exponent cannot pick the row: octaves halve without end towards 0, and zero
    // itself belongs to none. Four equal pieces cover the stretch instead. This test also has to
    // come before the bit arithmetic further down, whose row number would wrap around for an
    // exponent below that of 1/4.
    if (u < 0.25) {
        // The sign is tested only inside this branch, so arguments from 1/4 up never pay for it.
        // Negative zero compares equal to 0.0 and therefore stays here, using row 0 like positive
        // zero. Without this exit a value such as u = −1 would give k = −16, an index before the
        // start of the table.
        if (!(u >= 0.0)) return scaled_erfc_below_zero(u);
        // Multiplying by 16 only changes the exponent, so the product is exact and the truncation
        // never lands in a neighbouring piece through rounding. Since u is strictly below 1/4, the
        // product is strictly below 4 and k is 0, 1, 2 or 3. For example u = 0.2 gives 3.2 and k =
        // 3, the piece [0.1875, 0.25).
        const int k = static_cast<int>(u * 16.0);
        // The middle (k + 0.5)/16 is exact in binary; for u = 0.2 it is 0.21875 and s is about
        // −0.01875. Unlike in the octaves, the subtraction itself may round when u is tiny: u =
        // 10⁻²⁰ gives s = −0.03125, just as u = 0 does. That is harmless to the result, because
        // erfcx is smooth there and close to 1.
        return erfcx_detail::erfcx_piece(erfcx_detail::erfcx_pieces[k], u - (k + 0.5) / 16.0);
    }
    // From here u is a positive normal number, so its sign bit is 0 and its top bits grow in step
    // with its value, which the indexing below relies on. The upper limit has to be strict: u = 32
    // would produce row 116, one past the last.
    if (u < 32.0) {
        // The piece from the exponent and the top four bits of the
        // mantissa; its middle is u with the bits below them cleared and the
        // next one set, so that s = u − middle is exact.
        const auto bits = std::bit_cast<std::uint64_t>(u);
        // Shifting by 48 leaves the 11 exponent bits and 4 mantissa bits as one integer that goes
        // up by 1 from piece to piece, also across the border of two octaves. 1021 is the biased
        // exponent of 1/4, so subtracting it times 16 makes that octave start at 0, and the final
        // 4 skips the equal pieces. For u = 1.3 the octave [1, 2) starts at row 36 and the
        // mantissa bits hold 4 (0.3·16 = 4.8, cut), giving row 40.
        const std::uint64_t piece = (bits >> 48) - (std::uint64_t{1021} << 4) + 4;
        // Clearing the low 48 bits gives the left end of the piece, and bit 47 is worth half its
        // width whatever the exponent, so no table of middles is needed. For u = 1.3 the left end
        // is 1.25, the middle 1.28125 and s about 0.01875; for u = 20 the piece is [20, 21), the
        // middle 20.5 and s = −0.5. The shift of 48 here and in the row number must agree, or the
        // offset would be measured from another piece's middle.
        const double middle =
            std::bit_cast<double>((bits & ~((std::uint64_t{1} << 48) - 1)) | (std::uint64_t{1} << 47));
        // There is no check of the index at run time: the two range tests above are what keep it
        // between 4 and 115. The offset satisfies |s| ≤ u/32, so the same degree serves every
        // octave although the pieces grow from 1/64 to 1 in width.
        return erfcx_detail::erfcx_piece(erfcx_detail::erfcx_pieces[piece], u - middle);
    }
    // The asymptotic series 1/(√π·u)·Σ (−1)^k·(2k − 1)!!/(2u²)^k to k = 6: the
    // first term left out is below 10⁻¹⁸ of the sum from u = 32 on.
    const double v = 0.5 / (u * u);
    // The nesting carries the alternating signs, and each constant is the whole double factorial
    // (1, 1, 3, 15, 105, 945, 10395), not a ratio to the one before. At u = 32, v is 0.000488 and
    // the sum 1 − 0.00048828 + 0.00000072 − … is about 0.999512. For larger u the terms shrink
    // further; once u² overflows to infinity, v is 0 and the sum is exactly 1, which is then the
    // correctly rounded value. The series diverges for small u, so the limit 32 cannot be lowered
    // without more error.
    const double sum =
        1.0 - v * (1.0 - v * (3.0 - v * (15.0 - v * (105.0 - v * (945.0 - v * 10395.0)))));
    // The division by u comes first and u is not squared here, so the result stays accurate even
    // where u² has overflowed. At u = 32 it is 0.0176309·0.999512, about 0.0176223. Positive
    // infinity gives 0, the limit of the function.
    return std::numbers::inv_sqrtpi / u * sum;
}

// Φ(−t)·e^(t²/2) = R(−t)/√(2π) = erfcx(t/√2)/2 for t ≥ 0, R(t) = Φ(t)/φ(t)
// Mills' ratio: to a few units of 2⁻⁵³ for every t ≥ 0, since the relative
// slope of erfcx in log u stays below 1 and the rounding of t/√2 then costs
// no more than its own 2⁻⁵³.
inline double normal_scaled_tail(double t)
{
    // The halves of the identity never appear separately: at t = 40, Φ(−t) would underflow to 0
    // and e^(t²/2) = e^800 would overflow, while here u is about 28.28 and the result about
    // 0.00997. At t = 0 it gives Φ(0) = 1/2. The factor √2/2 is a compile-time constant, so
    // scaling t costs a multiplication and no division, and the halving is exact. The series takes
    // over from t of about 45.25, that is 32·√2.
    return 0.5 * scaled_erfc(t * (std::numbers::sqrt2 / 2.0));
}

// e^y for 0 ≤ y ≤ 709, to about a unit of 2⁻⁵² (glibc's exp, more general,
// takes twice the instructions). y = k·log 2 + r with |r| ≤ log(2)/2, the
// product k·log 2 in two parts (the first, of 32 bits, times k is exact), so
// that r is exact but for 10⁻²⁶·k; e^r by its Taylor polynomial to r¹³,
// whose remainder is below 5·10⁻¹⁸ of it; 2^k from the exponent's bits.
inline double exp_of_nonnegative(double y)
{
    // This is 1/log 2, so y·log2_e counts y in doublings. It only selects k and does not enter the
    // result otherwise: a rounding error here can at worst choose the neighbouring integer close
    // to a tie, which leaves r a hair above log(2)/2 and the identity e^y = 2^k·e^r intact.
    constexpr double log2_e = 1.4426950408889634074;
    // The two constants are one number split in two and can only be changed together. k reaches
    // 1023 at y = 709, which takes 10 bits, so its product with the 32-bit high part needs at most
    // 42 of the 53 bits of a double. The low part, about 1.9·10⁻¹⁰, supplies the digits of log 2
    // that the high part drops.
    constexpr double ln2_high = 0x1.62e42feep-1, ln2_low = 0x1.a39ef35793c76p-33;
    // 1.5·2^52 lies in the range where neighbouring doubles are exactly 1 apart, so a small number
    // added to it has no room for a fraction.
    constexpr double shifter = 0x1.8p52;  // adding it rounds to an integer
    // Subtracting the shifter again leaves the nearest integer as a double, without a call or a
    // conversion. For y = 10 the product is 14.427 and k = 14. It depends on the default rounding
    // to nearest and on the two operations being done as written: compiled with reassociation
    // allowed, as under -ffast-math, they could cancel and leave k with its fraction.
    const double k = (y * log2_e + shifter) - shifter;
    // The order matters: y and k·ln2_high are close, so their difference loses nothing, and the
    // small correction is taken off afterwards. Adding the two products first would round them to
    // one double and throw away the digits the split was made for. With y = 10 and k = 14, r is 10
    // − 9.704061 = 0.295939. For y = 0 both k and r are 0 and the function returns exactly 1.
    const double r = (y - k * ln2_high) - k * ln2_low;
    // Entry i is 1/i!, computed at compile time. The factorials up to 13! are all exact as
    // doubles, so each entry carries a single rounding, that of its division.
    constexpr double f[] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720,
                            1.0 / 5040, 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800,
                            1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800};
    // Horner's rule from the highest term down, so the leading 1 is added last and its rounding
    // dominates the error. With |r| at most about 0.3466, p lies between roughly 0.707 and 1.414.
    // The nest names all fourteen entries of f itself, so another degree means changing the array
    // and this expression together.
    const double p = f[0] + r * (f[1] + r * (f[2] + r * (f[3] + r * (f[4] + r * (f[5] + r * (f[6] +
                     r * (f[7] + r * (f[8] + r * (f[9] + r * (f[10] + r * (f[11] +
                     r * (f[12] + r * f[13]))))))))))));
    // Adding the bias 1023 to k and shifting it into the exponent field, with the mantissa left at
    // 0, builds 2^k directly: k = 14 gives the field 1037 and the value 16384. For y from 0 to 709
    // the field runs from 1023 to 2046, the largest a finite double has. This is what sets the
    // upper limit of the function: from y of about 709.44, k would be 1024 and the field 2047,
    // which means infinity.
    const auto power = std::bit_cast<double>(static_cast<std::uint64_t>(static_cast<std::int64_t>(k) + 1023) << 52);
    // Multiplying by a power of two is exact in this range, so the relative error of the result is
    // that of p alone. For y = 10 this is 1.344389·16384, about 22026.47. At y = 709 p is about
    // 0.914 and the product about 8.2·10³⁰⁷, still finite.
    return p * power;
}

}  // namespace varkel::denoise
