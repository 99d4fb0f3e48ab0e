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

// erfcx(u) = e^(u²)·erfc(u) on [0, 32) in 60 pieces: [0, 1/4) in 4 equal
// ones, then each octave [2^j, 2^(j+1)), j = −2 … 4, in 8, so that no piece
// is wider than an eighth of its distance from 0 (erfcx behaves like
// 1/(√π·u) over the whole right half-plane, and its Taylor coefficients at
// 0, 1/Γ(k/2 + 1), fall slowly). On each piece the polynomial of degree 10
// in s = u − (the piece's middle) that interpolates erfcx at the 11
// Chebyshev points, computed in quadruple precision and rounded; evaluated
// in doubles as erfcx_piece does, its error is below 1.96·2⁻⁵³ on every
// piece (0.23·2⁻⁵³ exact). scripts/erfcx-table.cpp makes the table and
// measures it.
inline constexpr int erfcx_degree = 10;
using ErfcxPiece = std::array<double, erfcx_degree + 1>;
inline constexpr ErfcxPiece erfcx_pieces[] = {
    {0x1.ee6f36157813p-1, -0x1.1169fb537df64p+0, 0x1.dd5896604033ap-1, -0x1.629b76a2a69c4p-1, 0x1.d243baab2afe7p-2, -0x1.15db862cd6b2fp-2, 0x1.310de9a68ee1dp-3, -0x1.381aa0c730a08p-4, 0x1.2c2d7d6e7441fp-5, -0x1.11636a3919df8p-6, 0x1.d9a9832b8f9dap-8},
    {0x1.ce0a0646e5113p-1, -0x1.eb1908db087a7p-1, 0x1.9fffad725c45bp-1, -0x1.2d660b103537bp-1, 0x1.83be1c68d7484p-2, -0x1.c52835f88e238p-3, 0x1.e8aaf7d6fe12dp-4, -0x1.ebb711d76b884p-5, 0x1.d19e6065e5b56p-6, -0x1.a1e00cb62790ep-7, 0x1.64fc5129c646fp-8},
    {0x1.b0e65a0b9b0e2p-1, -0x1.ba72ede4b2f93p-1, 0x1.6bc464dfdf173p-1, -0x1.0112d4167abe3p-1, 0x1.439973bc5be95p-2, -0x1.72de24dfafadp-3, 0x1.88d576793bf9p-4, -0x1.84c63d3958e87p-5, 0x1.6a75f7b21017ap-6, -0x1.408d73af71ce8p-7, 0x1.0e0e7789b9373p-8},
    {0x1.969b7a95d08eep-1, -0x1.8fd6e466c82f2p-1, 0x1.3f24789f54c49p-1, -0x1.b80938053cda9p-2, 0x1.0f03767ec21c8p-2, -0x1.3099f81474956p-3, 0x1.3cee29d0bcfcbp-4, -0x1.347fe6d367f9p-5, 0x1.1b302b0956c74p-6, -0x1.ed9937e9249d6p-8, 0x1.9a191205d6497p-9},
    {0x1.848b490b8a87fp-1, -0x1.7350eb3a31d57p-1, 0x1.21e9ca90154b3p-1, -0x1.8869173a903cap-2, 0x1.db97aaf49c465p-3, -0x1.07658ed1a957p-3, 0x1.0e6b20adf2573p-4, -0x1.03faa99a016b3p-5, 0x1.d7c7ac26ae24cp-7, -0x1.96887a4a4e446p-8, 0x1.4e449cec1dd17p-9},
    {0x1.7937bb093cf2ep-1, -0x1.61c1d2fad73d7p-1, 0x1.10323066c50cap-1, -0x1.6bee90d070fcfp-2, 0x1.b4598dcfa88e2p-3, -0x1.dea86f9f636aep-4, 0x1.e710bc52aaa71p-5, -0x1.d0691653212d2p-6, 0x1.a22122deeaedbp-7, -0x1.65ad872b8c417p-8, 0x1.24101033622e9p-9},
    {0x1.6e6c53c2e2c44p-1, -0x1.5143d3106e9cep-1, 0x1.ff842502fcf19p-2, -0x1.51cadbfd417c5p-2, 0x1.90ad94d3e374cp-3, -0x1.b34a35b73080cp-4, 0x1.b7048aafc78e9p-5, -0x1.9f2887d2d6b5dp-6, 0x1.72e7e4480e5f2p-7, -0x1.3af8f719003a3p-8, 0x1.fed3e1385p-10},
    {0x1.6420da0c11896p-1, -0x1.41c34d4fa6d2fp-1, 0x1.e0fd5486e32b2p-2, -0x1.39c7b57f38019p-2, 0x1.70398f4d2b0a9p-3, -0x1.8c2efc655d703p-4, 0x1.8c0c27ee9b339p-5, -0x1.7373339098567p-6, 0x1.494d748f3afc3p-7, -0x1.159c1dd5cc117p-8, 0x1.bf1f68a0145d1p-10},
    {0x1.5a4dab2cf492p-1, -0x1.332e3c4d345b9p-1, 0x1.c49f373d983c9p-2, -0x1.23b42f5990d4fp-2, 0x1.52acd4be9ba96p-3, -0x1.68e3e2e08a76ap-4, 0x1.6595c33e56556p-5, -0x1.4ca0b9e44d604p-6, 0x1.249e5ed79fbdep-7, -0x1.e9c8fe71b1fd1p-9, 0x1.87b4be97bp-10},
    {0x1.50ebaeb1c07acp-1, -0x1.25740ea259061p-1, 0x1.aa3d710a85d87p-2, -0x1.0f64210d810dep-2, 0x1.37bf3318d3669p-3, -0x1.4902e0706db16p-4, 0x1.4320ca56d0818p-5, -0x1.2a1dab107d988p-6, 0x1.043e882c13b1cp-7, -0x1.b06fa79e04117p-9, 0x1.5774f6dd11746p-10},
    {0x1.47f44b516a364p-1, -0x1.188585c68b2c7p-1, 0x1.91af9566e64c3p-2, -0x1.f95f4fcdf2a89p-3, 0x1.1f2ffd523d52p-3, -0x1.2c3140d08c084p-4, 0x1.243bc62ea798fp-5, -0x1.0b68cfd33732bp-6, 0x1.cf4c0e0c1a672p-8, -0x1.7e214479ceba3p-9, 0x1.2d695836f8ba3p-10},
    {0x1.3f615cd07fbbp-1, -0x1.0c54981e57b07p-1, 0x1.7ad0c6439a831p-2, -0x1.d6e56aefeb61ep-3, 0x1.08c5365d7f816p-3, -0x1.121e507bb49d5p-4, 0x1.08827e7f62791p-5, -0x1.e0219f844b423p-7, 0x1.9cbcd83ba1a0ap-8, -0x1.51f6ae0354174p-9, 0x1.08bd8aa345d17p-10},
    {0x1.3334ea3613dep-1, -0x1.f6a5625dbca39p-2, 0x1.5b61f82a5b851p-2, -0x1.a821c8b450066p-3, 0x1.d571fdb4ec869p-4, -0x1.df18cee6daf23p-5, 0x1.c83f33aa30449p-6, -0x1.990928be0f349p-7, 0x1.5b98c31fd4e7cp-8, -0x1.19a006b539b52p-9, 0x1.b4aad2a6a9c69p-11},
    {0x1.242708751d9a7p-1, -0x1.cd991ffa808c8p-2, 0x1.363b25ed7ee17p-2, -0x1.71dd5747519e2p-3, 0x1.90dae008a54cdp-4, -0x1.9160946e0a3acp-5, 0x1.7798454aad5b4p-6, -0x1.4b486c374c6cfp-7, 0x1.153ec3d205f0dp-8, -0x1.baca68caab1dcp-10, 0x1.529670ff986f4p-11},
    {0x1.164fc6284ab1ep-1, -0x1.a8e46be6e2c85p-2, 0x1.15c9a58110905p-2, -0x1.43757462ea8cbp-3, 0x1.574e36a137343p-4, -0x1.514c7723417bcp-5, 0x1.362c2a0ce5216p-6, -0x1.0d2b651382b04p-7, 0x1.bbb3d7a896365p-9, -0x1.5d3d193b4dddbp-10, 0x1.07690e1444cafp-11},
    {0x1.098ea367ecbccp-1, -0x1.87fbbe45de3c9p-2, 0x1.f2c0ac1b437c1p-3, -0x1.1ba8ab3ac2a54p-3, 0x1.26df710907953p-4, -0x1.1c4d642c0bcfp-5, 0x1.00ef8161a043dp-6, -0x1.b6c79488b7708p-8, 0x1.642f47b8b1fdep-9, -0x1.14580d836929ep-10, 0x1.9b30f55ff78bap-12},
    {0x1.fb8e558b14d9p-2, -0x1.6a676e6756483p-2, 0x1.c0db0e94b2e14p-3, -0x1.f2da4c8e0115cp-4, 0x1.fbfb915a74e96p-5, -0x1.e0acd93de79f9p-6, 0x1.aaf565fdbd8b2p-7, -0x1.66bc8e17f45fp-8, 0x1.1ed3bd2c7eecfp-9, -0x1.b6b89eadd115dp-11, 0x1.41f99e67e3ed1p-12},
    {0x1.e5c0be6e7d145p-2, -0x1.4fc092b633c9p-2, 0x1.94ec854982c56p-3, -0x1.b7ccc69dd6f9fp-4, 0x1.b6c442fdd827cp-5, -0x1.97832a2ad3178p-6, 0x1.63cbe6efbc57p-7, -0x1.262f04786d196p-8, 0x1.cf602005f22aep-10, -0x1.5d58897b5c798p-11, 0x1.f9d50265cdb74p-13},
    {0x1.d188819e7fef8p-2, -0x1.37ae69215ef93p-2, 0x1.6e24e4b083bb5p-3, -0x1.84b9d95908c0dp-4, 0x1.7c015c685787dp-5, -0x1.5a752bf606e7ep-6, 0x1.295b05fbd716dp-7, -0x1.e3ed8a8657076p-9, 0x1.776e678c6fdp-10, -0x1.1708efeb66e85p-11, 0x1.8e9449df5a5d1p-13},
    {0x1.bebec8c623082p-2, -0x1.21e42f10c2fb8p-2, 0x1.4bd3765bcc48fp-3, -0x1.586f59f62015ep-4, 0x1.49fb0d91297c9p-5, -0x1.275c656c8402dp-6, 0x1.f270cbd6f947bp-8, -0x1.8f302cb163084p-9, 0x1.311574e0b9e5dp-10, -0x1.bf19c213953eep-12, 0x1.3b086c8bc5fd1p-13},
    {0x1.a4f550c5f1a99p-2, -0x1.04ec886c0552fp-2, 0x1.1f73ffa65802dp-3, -0x1.20926c49bc269p-4, 0x1.0c4c6c3e580fp-5, -0x1.d352a2835d209p-7, 0x1.807142e06ce3dp-8, -0x1.2cabe8ed59a44p-9, 0x1.c16bc03749689p-11, -0x1.42b31e903b547p-12, 0x1.bda210dec9eecp-14},
    {0x1.8674923c605e1p-2, -0x1.c841f18283f7ap-3, 0x1.de35ab5b880c5p-4, -0x1.cb858a0b1dcc4p-5, 0x1.9abcc2c9dca41p-6, -0x1.5908bd6c7baf2p-7, 0x1.127f6dc329f11p-8, -0x1.a01dd55168bacp-10, 0x1.2ded117fcb77ep-11, -0x1.a58ec6d9dc4bcp-13, 0x1.1b6366430a17ap-14},
    {0x1.6bb376a9390cdp-2, -0x1.917d7928e2332p-3, 0x1.90e47c99926d2p-4, -0x1.711413b59aedep-5, 0x1.3d5e9f54c976p-6, -0x1.014991d6e2851p-7, 0x1.8c10e9abaacd7p-9, -0x1.2309267415531p-10, 0x1.9a25b7a4881a6p-12, -0x1.16745896360c4p-13, 0x1.6c90c530a1ce9p-15},
    {0x1.5416a05961e1cp-2, -0x1.63698e1f5ae48p-3, 0x1.528b08cb62361p-4, -0x1.2ae454cdcb75dp-5, 0x1.eedbaf5ddfd59p-7, -0x1.835e05b41383ep-8, 0x1.209579b1aa5bep-9, -0x1.9b4f01a9df7dcp-11, 0x1.198a1997b8789p-12, -0x1.73dd290a1e9cfp-14, 0x1.da3507b64587p-16},
    {0x1.3f20d017f353p-2, -0x1.3c5e938b9cefbp-3, 0x1.1fdbb34b82defp-4, -0x1.e7e4fd2df9033p-6, 0x1.85190196365bep-7, -0x1.2642531b08443p-8, 0x1.a88dd719af72dp-10, -0x1.2586a38b759bbp-11, 0x1.867938998ad8ep-13, -0x1.f5d3f100db3c9p-15, 0x1.37b9d058f57a3p-16},
    {0x1.2c6c3d2ac6111p-2, -0x1.1b110b4094c34p-3, 0x1.ecaedd6244629p-5, -0x1.9126c9e5ff85cp-6, 0x1.346c4610698c1p-7, -0x1.c2f162810d836p-9, 0x1.3b26815b8d56dp-10, -0x1.a6efb8a58a927p-12, 0x1.1172b01dde93dp-13, -0x1.560ab33468811p-15, 0x1.9e1792102a3d6p-17},
    {0x1.1ba58e2518db3p-2, -0x1.fcf6c328b302ep-4, 0x1.a82dedb53def2p-5, -0x1.4c2309f687ae4p-6, 0x1.ecb8b2b74bdacp-8, -0x1.5c644ff1e4073p-9, 0x1.d7fa1b618b26bp-11, -0x1.337da5cfe888ep-12, 0x1.82a0662d3a846p-14, -0x1.d6d4874f925c9p-16, 0x1.15ccb68799cadp-17},
    {0x1.0c8803dfa92b2p-2, -0x1.cb9b1437dd505p-4, 0x1.6f4730a4cfc21p-5, -0x1.14d04d95e01f6p-6, 0x1.8c7595ee7a87cp-8, -0x1.0f4ab647cea02p-9, 0x1.646338ee04633p-11, -0x1.c30c1599e100ap-13, 0x1.13d2af3af7b03p-14, -0x1.471db6c8866c5p-16, 0x1.7859bad7a8364p-18},
    {0x1.f0fd28fdc20abp-3, -0x1.8d6f73d5aa122p-4, 0x1.2adaf7aaf55e2p-5, -0x1.aa2443aac5be2p-7, 0x1.21decee0ed27bp-8, -0x1.7a18193718d14p-10, 0x1.dab55d81adb5ap-12, -0x1.1fc841cc67a9dp-13, 0x1.51e032ccba60fp-15, -0x1.8241dc2b70fc5p-17, 0x1.abfb46f696656p-19},
    {0x1.c3987d04d0b98p-3, -0x1.4baeac94dc8b2p-4, 0x1.cdc880a056a24p-6, -0x1.32a8abc8da822p-7, 0x1.8680d287487f7p-9, -0x1.deb45ead0961ep-11, 0x1.1b649ba2ed531p-12, -0x1.44f89f7079813p-14, 0x1.69c2fbd6d62c8p-16, -0x1.88e1729fee449p-18, 0x1.9e7ecd21e9267p-20},
    {0x1.9d7738e1f4db7p-3, -0x1.18737afe106cep-4, 0x1.6afd3ba3fa642p-6, -0x1.c28dd3c4d5c8p-8, 0x1.0d40a2ab36431p-9, -0x1.36e99414da5e2p-11, 0x1.5bd1dd6a5de72p-13, -0x1.79da7d6a11fb2p-15, 0x1.8f68f0e9335d5p-17, -0x1.9c9e589650a95p-19, 0x1.9ef7cf3c74cb3p-21},
    {0x1.7d0a5e9dd571p-3, -0x1.dfc0205709b2cp-5, 0x1.21c23afa33c47p-6, -0x1.512f92fca680fp-8, 0x1.7b404aa4de7ccp-10, -0x1.9d6f222eef8fp-12, 0x1.b5d78b34b3b83p-14, -0x1.c35c1fefa637cp-16, 0x1.c5b44a4bdc35dp-18, -0x1.be73495a13dcp-20, 0x1.ac8041bb5c765p-22},
    {0x1.612a8125451bdp-3, -0x1.9e8803e177224p-5, 0x1.d503e1d20090ep-7, -0x1.009a927223847p-8, 0x1.104973fea30e3p-10, -0x1.18d4654b8d95cp-12, 0x1.1a12c4a6b177ap-14, -0x1.146336ae1ff87p-16, 0x1.08947ab39a48fp-18, -0x1.f0a240dc74febp-21, 0x1.c772834f868e5p-23},
    {0x1.48f8f10299b71p-3, -0x1.696d353f008b5p-5, 0x1.804cc15714188p-7, -0x1.8c84c13afb6e4p-9, 0x1.8de5f26a7e3e2p-11, -0x1.85118471a6425p-13, 0x1.7350e3a365bb7p-15, -0x1.5a6113c021becp-17, 0x1.3c3b5084ad94cp-19, -0x1.1b73623a02634p-21, 0x1.f15401ba86e07p-24},
    {0x1.33cb19179d7f6p-3, -0x1.3dacc8d85f6c4p-5, 0x1.3e68313870541p-7, -0x1.36992d37bbe86p-9, 0x1.276b01ef6f847p-11, -0x1.1267afc6eed73p-13, 0x1.f28b1c3a08a29p-16, -0x1.bb73860fa2784p-18, 0x1.82a8fb8d40c0fp-20, -0x1.4b6db9531387bp-22, 0x1.16764438b532ep-24},
    {0x1.211c625924e34p-3, -0x1.193eb7b9bf564p-5, 0x1.0a7a05d3387a8p-7, -0x1.ecb581c2b7dcbp-10, 0x1.bd21af8e75d13p-12, -0x1.898597a085badp-14, 0x1.54d6c39de72c6p-16, -0x1.2186f3f3cf921p-18, 0x1.e2df6fca58431p-21, -0x1.8c4fa4eaddfb1p-23, 0x1.3f441d09ff9f3p-25},
    {0x1.08e62ce8c89adp-3, -0x1.da39533524979p-6, 0x1.9ef71691a5527p-8, -0x1.6373226ed3b23p-10, 0x1.2a660fdeb7b46p-12, -0x1.eb88e16b32c7ap-15, 0x1.8d8e59d533bcdp-17, -0x1.3c064cacee892p-19, 0x1.ee31a8895a26ep-22, -0x1.7ea8f1284d48ap-24, 0x1.2200a9ce6d8a7p-26},
    {0x1.dc603a3e77e9bp-4, -0x1.81149bc4a104ep-6, 0x1.317c144f8b41bp-8, -0x1.dc1af8839b382p-11, 0x1.6cc10c161fde9p-13, -0x1.12f17468a85e5p-15, 0x1.9818c0df2c163p-18, -0x1.2a618d0975a5ap-20, 0x1.ae1e9442ea791p-23, -0x1.335da6b4043b5p-25, 0x1.af2a928971e88p-28},
    {0x1.b096face146fep-4, -0x1.3e981b3b13591p-6, 0x1.cdeae21161626p-9, -0x1.49d492a39bbc1p-11, 0x1.d03e19aa0d6c6p-14, -0x1.4230e3ee4b76cp-16, 0x1.b93f4760472eep-19, -0x1.2a42baa3b4e83p-21, 0x1.8e3690eda1142p-24, -0x1.07d3f6ad41975p-26, 0x1.57ed800a0571dp-29},
    {0x1.8c14049cd551ep-4, -0x1.0bc46cdc18fe7p-6, 0x1.6535040e2c85ap-9, -0x1.d662fda6d2b33p-12, 0x1.31dddbe434c1dp-14, -0x1.8900e0d795c07p-17, 0x1.f31a327a3b9a3p-20, -0x1.395b67ab72508p-22, 0x1.85306df447e45p-25, -0x1.e024fbc0c869fp-28, 0x1.23f4f6d1c0457p-30},
    {0x1.6d2f811bf7397p-4, -0x1.c82c132848f68p-7, 0x1.19a2448fc71d8p-9, -0x1.57e0ab4d7bb3bp-12, 0x1.9f57d767b53a8p-15, -0x1.f06780887157cp-18, 0x1.259fcb517d458p-20, -0x1.57ebb466bceb5p-23, 0x1.8ef4fe7be34eep-26, -0x1.cc0cad2a222cdp-29, 0x1.05e705ea69107p-31},
    {0x1.52b80d463c47p-4, -0x1.8914e8736d77ep-7, 0x1.c39a4935fa76ap-10, -0x1.00e4e3d2d7ep-12, 0x1.21808c22d6767p-15, -0x1.433e289556f4ap-18, 0x1.65acd3cd52f5cp-21, -0x1.884eecd24dbd4p-24, 0x1.aa9ea1dee26b1p-27, -0x1.cd778b4d895a3p-30, 0x1.ed8edd5b6499dp-33},
    {0x1.3bcc59a28358cp-4, -0x1.5621e47157306p-7, 0x1.6f68a6f3153a2p-10, -0x1.872cdb81fd8b7p-13, 0x1.9d0000a8e23a7p-16, -0x1.b07c4a8798811p-19, 0x1.c147c339ce24fp-22, -0x1.cf16a532e1593p-25, 0x1.d9aec96156b6p-28, -0x1.e23578027235cp-31, 0x1.e5f638e1b25d8p-34},
    {0x1.27c2b4d2f8988p-4, -0x1.2c6aebe4718c2p-7, 0x1.2ec8136aa630fp-10, -0x1.2ed983856c962p-13, 0x1.2cab802c99a05p-16, -0x1.285655d6cdc88p-19, 0x1.21fd16152b68ep-22, -0x1.19cbdfadbd6d1p-25, 0x1.0ff6bcec49682p-28, -0x1.0558a77aef396p-31, 0x1.f1c204da528b9p-35},
    {0x1.0e078051f491dp-4, -0x1.f57cad15dbe5ap-8, 0x1.cea22f2be06a9p-11, -0x1.a80f2934c3e7dp-14, 0x1.82426c7505017p-17, -0x1.5da899a62a18cp-20, 0x1.3a9b81fdaa802p-23, -0x1.196068f00b7e8p-26, 0x1.f460887cf4791p-30, -0x1.be087d1886a7dp-33, 0x1.880a3363fa1f4p-36},
    {0x1.e3db9bbbefc9ep-5, -0x1.93108c9356f3cp-8, 0x1.4dfd333e22442p-11, -0x1.134ff44255d96p-14, 0x1.c3904bd3dcf58p-18, -0x1.7074a62c4f458p-21, 0x1.2b25ec11cfb8fp-24, -0x1.e35d91008e318p-28, 0x1.84a1bafb716acp-31, -0x1.39192a5aeca8fp-34, 0x1.f2ae9f976e23dp-38},
    {0x1.b634a500659c3p-5, -0x1.4ae8bbe708549p-8, 0x1.f197309556b73p-12, -0x1.748157027299ep-15, 0x1.15adcc42e5764p-18, -0x1.9c3efc0754d9ap-22, 0x1.30be82f116a56p-25, -0x1.c0b339f96dd4dp-29, 0x1.48fee62164711p-32, -0x1.e341dc4235c4dp-36, 0x1.5f810f93d0574p-39},
    {0x1.90658c4eb57cbp-5, -0x1.14782b97452f3p-8, 0x1.7c66d2a104796p-12, -0x1.04c16683503c5p-15, 0x1.6433d10f66fp-19, -0x1.e4dce6b58181bp-23, 0x1.48d73b748097p-26, -0x1.bc7f35986892bp-30, 0x1.2b62b896de996p-33, -0x1.93dbc34f6715p-37, 0x1.0e2ac882b624fp-40},
    {0x1.7093453935bbap-5, -0x1.d4cddeef787a9p-9, 0x1.2937870fcdf5ep-12, -0x1.77b3f7978c404p-16, 0x1.d976d0b376506p-20, -0x1.296db58cb8e04p-23, 0x1.7490dc19c6f03p-27, -0x1.d14b24a28c3bcp-31, 0x1.21b1f3b94c50cp-34, -0x1.6928fcac0472fp-38, 0x1.bf18c3187fb15p-42},
    {0x1.556d4dd1f605cp-5, -0x1.9276b60443f7cp-9, 0x1.d9243e5cacb1bp-13, -0x1.1560775b6a834p-16, 0x1.445d3c99ea19ep-20, -0x1.7a51b0afd382bp-24, 0x1.b81a86b7c9d45p-28, -0x1.fea8411063ff3p-32, 0x1.27813688ea8ecp-35, -0x1.5659cfa840097p-39, 0x1.8a36555b7ecbap-43},
    {0x1.3dfeb746148ecp-5, -0x1.5d3dd94e2ae31p-9, 0x1.7eaa573db0fa9p-13, -0x1.a2517ed6ff5abp-17, 0x1.c83e256c7aad2p-21, -0x1.f0785ebbb44a4p-25, 0x1.0d829aaa81881p-28, -0x1.23f2ef6c99eb5p-32, 0x1.3b8cc7db6578dp-36, -0x1.555c3afb3b3e4p-40, 0x1.6f518c7703c34p-44},
    {0x1.29910a1ff7b0ep-5, -0x1.31e66a6386f9fp-9, 0x1.39d30f8ceebcdp-13, -0x1.414ce1ffcc5bap-17, 0x1.484a4e903c107p-21, -0x1.4ec25b41468f4p-25, 0x1.54acba8ea9ee6p-29, -0x1.5a019f346377ap-33, 0x1.5ebac4adf6b16p-37, -0x1.63caeb793d762p-41, 0x1.673cc44a65bcbp-45},
    {0x1.0f67b1bff7645p-5, -0x1.fd20a0cb710bcp-10, 0x1.dcb8a7c6aeed9p-14, -0x1.bd9f058f3fd86p-18, 0x1.9fd8ef212e243p-22, -0x1.836965f59b63p-26, 0x1.685158ff3230bp-30, -0x1.4e8d2c6fa00cfp-34, 0x1.361fae613b9ffp-38, -0x1.21a88dc56379ap-42, 0x1.0b9eae7f60fc7p-46},
    {0x1.e5d6a9f4cc3eap-6, -0x1.98006b41c68f1p-10, 0x1.562a96b0758bbp-14, -0x1.1e90357c97d1p-18, 0x1.df572c70304cdp-23, -0x1.905c1569349bcp-27, 0x1.4df141015e6cbp-31, -0x1.162a0f1e57d91p-35, 0x1.cecbc7c75c4a5p-40, -0x1.835632e08809p-44, 0x1.415ac8985c105p-48},
    {0x1.b7ad8ef8307ccp-6, -0x1.4e3cc52793c3dp-10, 0x1.fb98687d1823dp-15, -0x1.8100c74fdcf43p-19, 0x1.23b1721d4b7c3p-23, -0x1.b9813b1d45ce4p-28, 0x1.4dc261eed4569p-32, -0x1.f80d6f07d2cecp-37, 0x1.7c340ea942b3dp-41, -0x1.2038e1bfe1d37p-45, 0x1.b1d9c60b856dp-50},
    {0x1.91853accde052p-6, -0x1.16cb03a88c8fp-10, 0x1.82cb1527ef464p-15, -0x1.0c109a76185fdp-19, 0x1.73371e27efe4dp-24, -0x1.00ca3ad7c01fbp-28, 0x1.62f12c06637d1p-33, -0x1.ea2709231e6ecp-38, 0x1.522041d2042c1p-42, -0x1.d475a2cbd59acp-47, 0x1.4290b846632b4p-51},
    {0x1.7173c308c43e9p-6, -0x1.d8252a832fb4cp-11, 0x1.2d73a48df2c3bp-15, -0x1.80a1dc85d71bfp-20, 0x1.ea608ac1f3676p-25, -0x1.3859b1f32a39ep-29, 0x1.8d9893496982ep-34, -0x1.f9b4b18933a76p-39, 0x1.415b2ebcb0d2dp-43, -0x1.99dece20c649cp-48, 0x1.040c61b04daf6p-52},
    {0x1.561fcfda08321p-6, -0x1.94ed2196647d1p-11, 0x1.deee0c8da257p-16, -0x1.1b0953da03f3p-20, 0x1.4e4f0dba2d05bp-25, -0x1.8a9a07f6ffcffp-30, 0x1.d17418c91fe07p-35, -0x1.1253acccb0131p-39, 0x1.43259a2682665p-44, -0x1.7dd1393c8c6fp-49, 0x1.c1291ee6c86d7p-54},
    {0x1.3e8ef95095f56p-6, -0x1.5f18990e83c3ap-11, 0x1.82ba6dba30635p-16, -0x1.a9b9a4bfc3905p-21, 0x1.d460d8ccf0fd1p-26, -0x1.0180380fd0661p-30, 0x1.1af77fcc521e8p-35, -0x1.36c48c58b9fd8p-40, 0x1.551a0a446629ep-45, -0x1.77638b795c893p-50, 0x1.9b8c4f65919aep-55},
    {0x1.2a0744d5828c7p-6, -0x1.3352aa99f62cdp-11, 0x1.3cbe41704433ap-16, -0x1.46488de046fb6p-21, 0x1.4feffdfe366f5p-26, -0x1.59b2e9a4daf9fp-31, 0x1.638f9299362b4p-36, -0x1.6d83df09f911p-41, 0x1.778e700b51cfep-46, -0x1.82c5022e5364bp-51, 0x1.8cfc9ffba09fdp-56},
};
static_assert(std::size(erfcx_pieces) == 4 + 7 * 8);

// Horner's rule on the four lowest terms and Estrin's scheme on the rest,
// written out: as accurate as Horner's rule throughout (the bound above),
// with half its chain of dependent operations.
inline double erfcx_piece(const ErfcxPiece& c, double s)
{
    static_assert(erfcx_degree == 10);
    const double s2 = s * s, s4 = s2 * s2;
    const double high = (c[4] + s * c[5]) + s2 * (c[6] + s * c[7]) + s4 * ((c[8] + s * c[9]) + s2 * c[10]);
    return c[0] + s * (c[1] + s * (c[2] + s * (c[3] + s * high)));
}

}  // namespace erfcx_detail

// e^(u²)·erfc(u), for u ≥ 0 to two units of 2⁻⁵³ (relative) on the whole
// half-line, without the overflow and underflow of its two factors (it falls
// like 1/(√π·u)); for u < 0 from 2·e^(u²) − erfcx(−u).
double scaled_erfc_below_zero(double u);

[[gnu::always_inline]] inline double scaled_erfc(double u)
{
    if (u < 0.25) {
        if (!(u >= 0.0)) return scaled_erfc_below_zero(u);
        const int k = static_cast<int>(u * 16.0);
        return erfcx_detail::erfcx_piece(erfcx_detail::erfcx_pieces[k], u - (k + 0.5) / 16.0);
    }
    if (u < 32.0) {
        // The piece from the exponent and the top three bits of the
        // mantissa; its middle is u with the bits below them cleared and the
        // next one set, so that s = u − middle is exact.
        const auto bits = std::bit_cast<std::uint64_t>(u);
        const std::uint64_t piece = (bits >> 49) - (std::uint64_t{1021} << 3) + 4;
        const double middle =
            std::bit_cast<double>((bits & ~((std::uint64_t{1} << 49) - 1)) | (std::uint64_t{1} << 48));
        return erfcx_detail::erfcx_piece(erfcx_detail::erfcx_pieces[piece], u - middle);
    }
    // The asymptotic series 1/(√π·u)·Σ (−1)^k·(2k − 1)!!/(2u²)^k to k = 6: the
    // first term left out is below 10⁻¹⁸ of the sum from u = 32 on.
    const double v = 0.5 / (u * u);
    const double sum =
        1.0 - v * (1.0 - v * (3.0 - v * (15.0 - v * (105.0 - v * (945.0 - v * 10395.0)))));
    return std::numbers::inv_sqrtpi / u * sum;
}

// Φ(−t)·e^(t²/2) = R(−t)/√(2π) = erfcx(t/√2)/2 for t ≥ 0, R(t) = Φ(t)/φ(t)
// Mills' ratio: to a few units of 2⁻⁵³ for every t ≥ 0, since the relative
// slope of erfcx in log u stays below 1 and the rounding of t/√2 then costs
// no more than its own 2⁻⁵³.
inline double normal_scaled_tail(double t)
{
    return 0.5 * scaled_erfc(t * (std::numbers::sqrt2 / 2.0));
}

// e^y for 0 ≤ y ≤ 709, to about a unit of 2⁻⁵² (glibc's exp, more general,
// takes twice the instructions). y = k·log 2 + r with |r| ≤ log(2)/2, the
// product k·log 2 in two parts (the first, of 32 bits, times k is exact), so
// that r is exact but for 10⁻²⁶·k; e^r by its Taylor polynomial to r¹³,
// whose remainder is below 5·10⁻¹⁸ of it; 2^k from the exponent's bits.
inline double exp_of_nonnegative(double y)
{
    constexpr double log2_e = 1.4426950408889634074;
    constexpr double ln2_high = 0x1.62e42feep-1, ln2_low = 0x1.a39ef35793c76p-33;
    constexpr double shifter = 0x1.8p52;  // adding it rounds to an integer
    const double k = (y * log2_e + shifter) - shifter;
    const double r = (y - k * ln2_high) - k * ln2_low;
    constexpr double f[] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720,
                            1.0 / 5040, 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800,
                            1.0 / 39916800, 1.0 / 479001600, 1.0 / 6227020800};
    const double p = f[0] + r * (f[1] + r * (f[2] + r * (f[3] + r * (f[4] + r * (f[5] + r * (f[6] +
                     r * (f[7] + r * (f[8] + r * (f[9] + r * (f[10] + r * (f[11] +
                     r * (f[12] + r * f[13]))))))))))));
    const auto power = std::bit_cast<double>(static_cast<std::uint64_t>(static_cast<std::int64_t>(k) + 1023) << 52);
    return p * power;
}

}  // namespace varkel::denoise
