// The English text of every Chinese message the installer shows. Keys are
// compared byte for byte, format verbs, blanks and line feeds included, and
// each English text keeps the verbs of its key in the same order.
#include "config/language.h"

namespace packager {

const std::unordered_map<std::string, std::string>& MessageCatalog() {
  // Never destroyed: a detached thread (a stall report blocked in its
  // write) may still look a text up while the process exits.
  static const auto& catalog = *new const std::unordered_map<std::string, std::string>{
      {"%s - 安装工具\n\n", "%s - Installation tool\n\n"},
      {"使用方法:\n", "\nUsage:\n"},
      {"重要变更说明", "Important Changes"},
      {"\n节点 %s 的Vorn版本检查失败: %v\n", "\nFailed to check Vorn version on node %s: %v\n"},
      {"1. 命令变更：日志收集命令 vorn log collection 现变更为 vorn log_collect。 收集能力没有变动，仅变更命令表示",
       "1. Command Change: Log collection command 'vorn log collection' has been changed to "
       "'vorn log_collect'. The collection capability remains unchanged, only the command "
       "representation has changed"},
      {"现执行 vorn log_collect create 创建日志收集任务",
       "Now execute 'vorn log_collect create' to create a log collection task"},
      {"  %s\t 将在所有主机安装程序\n", "  %s\t  start installation on all hosts\n"},
      {"  %s 仅在当前主机安装程序\n", "  %s\t  start installation on local host\n"},
      {"  --help\t 显示帮助信息\n", "  --help\t  Show help information\n"},
      {"  --force\t 强制安装（跳过版本过期检查）\n", "  --force\t  Force installation (skip version check)\n"},
      {"\n安装失败: %v\n", "\nInstallation failed: %v\n"},
      {"\n当前主机安装失败: %v\n", "\nLocal installation failed: %v\n"},
      {"开始安装...", "Starting installation..."},
      {"开始当前主机安装...", "Starting local installation..."},
      {"创建目录成功...", "Create directory successfully..."},
      {"创建目录失败: %w", "Failed to create directory: %w"},
      {"当前主机安装成功！", "Local installation successful!"},
      {"集群分发安装成功！", "Cluster distribution installation successful!"},
      {"复制文件成功...", "Copy file successful..."},
      {"复制文件失败: %w", "Failed to copy files: %w"},
      {"复制文件 %s -> %s 失败: %w", "Failed to copy file %s -> %s: %w"},
      {"复制所有文件 %s -> %s 失败: %w", "Failed to copy all files %s -> %s: %w"},
      {"复制目录 %s -> %s 失败: %w", "Failed to copy directory %s -> %s: %w"},
      {"未知的 type 值: %s", "Unknown type value: %s"},
      {"创建目标目录失败: %w", "Failed to create target directory: %w"},
      {"读取源目录失败: %w", "Failed to read source directory: %w"},
      {"复制文件 %s 失败: %w", "Failed to copy file %s: %w"},
      {"源文件不存在: %w", "Source file does not exist: %w"},
      {"复制目录 %s 失败: %w", "Failed to copy directory %s: %w"},
      {"读取源目录 %s 失败: %w", "Failed to read source directory %s: %w"},
      {"创建目标文件失败: %w", "Failed to create target file: %w"},
      {"写入文件内容失败: %w", "Failed to write file content: %w"},
      {"设置文件权限失败: %w", "Failed to set file permissions: %w"},
      {"当前集群有效待安装节点数: %d\n正在分发安装中...\n",
       "Current cluster valid installation node count: %d\nDistributing installation...\n"},
      {"节点: %s 不在线，跳过...\n", "Node %s is offline, skipping...\n"},
      // A member that the member file gives no address, named in every line.
      {"%s (无地址)", "%s (no address)"},
      {"节点 %s 与节点 %s 地址相同 (%s)，只服务一次\n", "Node %s has the same address as %s (%s); it is served once\n"},
      // A peer whose platform ships the tool itself.
      {"\n节点 %s 运行 %s %s，该版本已集成 Vorn 工具（%s 及以上版本），保持原样\n",
       "\nNode %s runs %s %s, which includes the Vorn tool (from %s on); it is left as it is\n"},
      {"\n节点: %s 分发文件失败: %v\n", "\nNode %s failed to distribute files: %v\n"},
      {"IP 地址为空，无法同步文件", "IP address is empty, cannot synchronize files"},
      {"文件同步功能异常，请检查同步工具",
       "File synchronization function is abnormal, please check the synchronization tool"},
      {"同步路径异常，无法访问路径: %v", "Synchronization path is abnormal, cannot access path: %v"},
      {"\r[%s] %d/%d (%.0f%%) | 耗时: %s", "\r[%s] %d/%d (%.0f%%) | Time: %s"},
      {"文件同步失败: %v，%s", "File synchronization failed: %v, %s"},
      {"添加命令补全配置失败: %w", "Failed to add command completion configuration: %w"},
      {"\n安装器异常，请联系原厂技术支持下载最新版本！\n",
       "\nInstaller error. Please contact vendor technical support to download the latest "
       "version!\n"},
      {OutdatedWarningText(),
       "\n⚠ Warning: The current version is over %d days outdated!\n※ Please download the latest "
       "version from: " +
           DownloadSiteAddress() + "\n"},
      {"是否仍要继续使用过期版本？(yes/y 继续，其他任意键退出): ",
       "Do you still want to use this outdated version? (yes/y to continue, any other key to "
       "exit): "},
      {"继续运行...\n", "Continuing...\n"},
      {"程序已退出。\n", "Program exited.\n"},
      {"涉密QVP", "Sensitive QVP"},
      {"请注意，%s %s 及以上版本已集成 Vorn 工具，安装器仅适用于此前历史版本，请勿重复安装。\n",
       "Note: %s %s and above include the Vorn tool; the installer is for previous versions "
       "only. Please do not reinstall.\n"},
      {"本地安装失败: %w", "Local installation failed: %w"},
      {"集群分发安装失败: %w", "Cluster distribution installation failed: %w"},
      {"未找到安装包路径", "Installation package path not found"},
      {"节点 %s 安装失败: %s", "Node %s installation failed: %s"},
      {"\n节点: %s 安装失败: %v\n", "\nNode %s installation failed: %v\n"},
      {"正在清理集群节点插件目录 (共 %d 个节点)...\n",
       "Cleaning up plugin directories on cluster nodes (total %d nodes)...\n"},
      {"插件目录清理完成...", "Plugin directory cleanup completed..."},
      {"清理本地插件目录失败: %w", "Failed to clean local plugin directory: %w"},
      {"正在清理插件目录残留...", "Cleaning up leftover plugin directories..."},
      {"\n节点 %s 安装成功\n", "\nNode %s installation successful\n"},
      // Refusal of a node address that rsync would read as an option.
      {"IP 地址无效，无法同步文件: %s", "Invalid IP address, cannot synchronize files: %s"},
      // One installation per host at a time.
      {"本机已有安装进程在运行 (PID %d)，请等待其结束后再试",
       "Another installation is running on this host (process %d); wait for it to end and try again"},
      {"本机已有安装进程在运行，请等待其结束后再试",
       "Another installation is running on this host; wait for it to end and try again"},
      {"无法获取安装锁: %w", "Cannot take the installation lock: %w"},
      {"安装器必须以 root 身份运行（当前 uid 为 %d）\n", "The installer must run as root (it runs as uid %d)\n"},
      // Standard output that refuses what is written (a full disk).
      {"写入标准输出失败: %s\n", "Cannot write to standard output: %s\n"},
      // The distribution's verdict when nodes failed.
      {"%d 个节点分发安装失败: %s", "Distribution installation failed on %d node(s): %s"},
      // The installer's checks of its own file.
      {"无法检查安装器文件: %w", "Cannot check the installer file: %w"},
      {"安装器文件不完整（%d 字节，应为 %d 字节），请重新复制完整的安装器",
       "The installer file is incomplete (%d bytes, %d expected); copy the whole installer again"},
      {"安装器文件已损坏（安装包校验失败），请重新复制安装器",
       "The installer file is damaged (payload check failed); copy the installer again"},
      // A run that waits on nodes that do not answer, and one that was
      // interrupted: the steps a node goes through, and where it stands.
      {"检查平台版本", "platform version probe"},
      {"清理插件目录", "cleanup"},
      {"排队等待链路", "link queue"},
      {"复制文件", "copying files"},
      {"添加命令补全", "completion line"},
      {"检测包管理器", "package-manager probe"},
      {"安装软件包", "package install"},
      {"检查版本", "version check"},
      {"\n已有 %s 没有远程操作完成，仍在等待:\n", "\nNo remote call has finished for %s; still waiting for:\n"},
      {"  %s: %s，已等待 %s\n", "  %s: %s, waiting for %s\n"},
      {"\n安装器内部错误（%s）: %s，安装停止\n", "\nInstaller internal error (%s): %s; the installation stops\n"},
      {"\n安装已中断，各节点状态:\n", "\nInstallation interrupted; where each node stopped:\n"},
      {"本机", "this host"},
      {"已安装", "installed"},
      {"在%s步骤失败", "failed during %s"},
      {"在%s步骤中断", "interrupted during %s"},
      {"在%s步骤中断（rpm 可能仍在该节点上运行）", "interrupted during %s (rpm may still be running there)"},
      {"在%s步骤中断（软件包已安装）", "interrupted during %s (package installed)"},
      {"未开始", "not started"},
      {"插件目录已清理，未安装", "plugin folder cleaned, nothing installed"},
      {"%s步骤已完成，未安装", "%s done, nothing installed"},
      {"软件包已安装，未检查版本", "package installed, version not checked"},
  };
  return catalog;
}

}  // namespace packager
