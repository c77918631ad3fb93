/* Decodes NVMe data with libnvme's own declarations and prints what libnvme
 * sends for the firmware commands, one "name=value" line each, so the tests
 * can hold the simulated drive and the library's commands to an outside
 * reading of the layouts.
 *
 *   nvme_decode id-ctrl FILE     Identify Controller (4,096 bytes)
 *   nvme_decode id-ns FILE       Identify Namespace (4,096 bytes)
 *   nvme_decode smart FILE       SMART / health information log (512 bytes)
 *   nvme_decode fw-slot FILE     firmware slot information log (512 bytes)
 *   nvme_decode fw-download OFFSET LENGTH
 *   nvme_decode fw-commit SLOT ACTION
 *
 * The firmware commands go through libnvme's nvme_fw_download and
 * nvme_fw_commit; this program answers their ioctl itself and prints the
 * command, so no device is ever touched. */
#include <libnvme.h>

#include <endian.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int read_file(const char *path, void *buffer, size_t size)
{
	FILE *f = fopen(path, "rb");
	size_t got;

	if (!f)
		return -1;
	got = fread(buffer, 1, size, f);
	fclose(f);
	return got == size ? 0 : -1;
}

static void print_text(const char *name, const char *field, size_t width)
{
	size_t n = width;

	while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0'))
		n--;
	printf("%s=%.*s\n", name, (int)n, field);
}

static void print_hex(const char *name, const unsigned char *bytes, size_t count)
{
	size_t i;

	printf("%s=", name);
	for (i = 0; i < count; i++)
		printf("%02X", bytes[i]);
	printf("\n");
}

/* The command libnvme hands to the kernel, printed instead of sent. */
int ioctl(int fd, unsigned long request, ...)
{
	struct nvme_passthru_cmd *cmd;
	va_list args;

	(void)fd;
	(void)request;
	va_start(args, request);
	cmd = va_arg(args, struct nvme_passthru_cmd *);
	va_end(args);
	printf("opcode=%u\ncdw10=%u\ncdw11=%u\ndata_len=%u\n", cmd->opcode, cmd->cdw10, cmd->cdw11,
	       cmd->data_len);
	return 0;
}

int main(int argc, char **argv)
{
	if (argc == 3 && strcmp(argv[1], "id-ctrl") == 0) {
		struct nvme_id_ctrl c;

		if (read_file(argv[2], &c, sizeof(c)))
			return 2;
		printf("vid=%u\nssvid=%u\n", le16toh(c.vid), le16toh(c.ssvid));
		print_text("sn", c.sn, sizeof(c.sn));
		print_text("mn", c.mn, sizeof(c.mn));
		print_text("fr", c.fr, sizeof(c.fr));
		printf("ver=%u\noacs=%u\nfrmw=%u\nlpa=%u\nelpe=%u\nfwug=%u\nsqes=%u\ncqes=%u\nnn=%u\n",
		       le32toh(c.ver), le16toh(c.oacs), c.frmw, c.lpa, c.elpe, c.fwug, c.sqes, c.cqes,
		       le32toh(c.nn));
		printf("fw_slots=%u\nfw_slot1_ro=%u\nfw_activate_without_reset=%u\n",
		       (c.frmw & NVME_CTRL_FRMW_NR_SLOTS) >> 1, c.frmw & NVME_CTRL_FRMW_1ST_RO,
		       (c.frmw & NVME_CTRL_FRMW_FW_ACT_NO_RESET) ? 1 : 0);
		printf("oacs_fw=%u\n", (le16toh(c.oacs) & NVME_CTRL_OACS_FW) ? 1 : 0);
		return 0;
	}
	if (argc == 3 && strcmp(argv[1], "id-ns") == 0) {
		struct nvme_id_ns ns;
		unsigned format;

		if (read_file(argv[2], &ns, sizeof(ns)))
			return 2;
		format = ns.flbas & NVME_NS_FLBAS_LOWER_MASK;
		printf("nsze=%llu\nncap=%llu\nnuse=%llu\nnlbaf=%u\nflbas=%u\nblock_size=%u\n",
		       (unsigned long long)le64toh(ns.nsze), (unsigned long long)le64toh(ns.ncap),
		       (unsigned long long)le64toh(ns.nuse), ns.nlbaf, ns.flbas,
		       ns.lbaf[format].ds < 32 ? 1u << ns.lbaf[format].ds : 0u);
		print_hex("eui64", ns.eui64, sizeof(ns.eui64));
		print_hex("nguid", ns.nguid, sizeof(ns.nguid));
		return 0;
	}
	if (argc == 3 && strcmp(argv[1], "smart") == 0) {
		struct nvme_smart_log s;

		if (read_file(argv[2], &s, sizeof(s)))
			return 2;
		printf("critical_warning=%u\ntemperature=%u\navail_spare=%u\nspare_thresh=%u\npercent_used=%u\n",
		       s.critical_warning, s.temperature[0] | (s.temperature[1] << 8), s.avail_spare,
		       s.spare_thresh, s.percent_used);
		return 0;
	}
	if (argc == 3 && strcmp(argv[1], "fw-slot") == 0) {
		struct nvme_firmware_slot f;
		int i;
		char name[8];

		if (read_file(argv[2], &f, sizeof(f)))
			return 2;
		printf("active_slot=%u\nnext_slot=%u\n", f.afi & 0x7, (f.afi >> 4) & 0x7);
		for (i = 0; i < 7; i++) {
			snprintf(name, sizeof(name), "frs%d", i + 1);
			print_text(name, f.frs[i], sizeof(f.frs[i]));
		}
		return 0;
	}
	if (argc == 4 && strcmp(argv[1], "fw-download") == 0) {
		static unsigned char data[1 << 20];
		__u32 result = 0;
		struct nvme_fw_download_args args;

		memset(&args, 0, sizeof(args));
		args.args_size = sizeof(args);
		args.fd = 0;
		args.result = &result;
		args.data = data;
		args.offset = (__u32)strtoul(argv[2], NULL, 0);
		args.data_len = (__u32)strtoul(argv[3], NULL, 0);
		if (args.data_len > sizeof(data))
			return 2;
		return nvme_fw_download(&args) == 0 ? 0 : 1;
	}
	if (argc == 4 && strcmp(argv[1], "fw-commit") == 0) {
		__u32 result = 0;
		struct nvme_fw_commit_args args;

		memset(&args, 0, sizeof(args));
		args.args_size = sizeof(args);
		args.fd = 0;
		args.result = &result;
		args.slot = (__u8)strtoul(argv[2], NULL, 0);
		args.action = (enum nvme_fw_commit_ca)strtoul(argv[3], NULL, 0);
		return nvme_fw_commit(&args) == 0 ? 0 : 1;
	}
	fprintf(stderr, "usage: nvme_decode id-ctrl|id-ns|smart|fw-slot FILE, fw-download OFFSET LENGTH, "
			"fw-commit SLOT ACTION\n");
	return 2;
}
